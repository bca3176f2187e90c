"""The application's saved session as the framework writes it: shared by the end-to-end tests."""
import struct

BASE64_TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data: bytes) -> str:
    """The framework's MemoryBlock::toBase64Encoding: "<size>." then 6-bit groups, least significant bits first.
    Three bytes make four groups, so the text is built three bytes at a time."""
    chars = []
    for start in range(0, len(data), 3):
        value = int.from_bytes(data[start:start + 3], "little")
        chars.extend(BASE64_TABLE[(value >> (6 * i)) & 63] for i in range(4))
    return f"{len(data)}." + "".join(chars[:((len(data) * 8) + 5) // 6])


def juce_base64_decode(text: str) -> bytes:
    """The bytes of a text juce_base64 wrote."""
    size, _, chars = text.partition(".")
    index = {c: i for i, c in enumerate(BASE64_TABLE)}
    values = [index[c] for c in chars]
    out = bytearray()
    for start in range(0, len(values), 4):
        group = values[start:start + 4]
        value = sum(v << (6 * i) for i, v in enumerate(group))
        out += value.to_bytes(3, "little")
    return bytes(out[:int(size)])


def state_blob(xml: str) -> bytes:
    """The processor state: magic "VC2!", the text length, single-line XML and a closing zero byte."""
    text = xml.encode("utf-8") + b"\0"
    return b"VC2!" + struct.pack("<I", len(text) - 1) + text
