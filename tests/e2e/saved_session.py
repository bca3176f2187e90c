"""The application's saved session as the framework writes it: shared by the end-to-end tests."""
import struct


def juce_base64(data: bytes) -> str:
    """The framework's MemoryBlock::toBase64Encoding: "<size>." then 6-bit groups, least significant bits first."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    chars = ((len(data) * 8) + 5) // 6
    return f"{len(data)}." + "".join(table[(bits >> (6 * i)) & 63] for i in range(chars))


def state_blob(xml: str) -> bytes:
    """The processor state: magic "VC2!", the text length, single-line XML and a closing zero byte."""
    text = xml.encode("utf-8") + b"\0"
    return b"VC2!" + struct.pack("<I", len(text) - 1) + text
