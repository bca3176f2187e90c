#!/usr/bin/env python3
"""A saved session naming a picture and an impulse response, and the check that a screenshot shows the picture.

scripts/test-windows.sh starts Tovir.exe under wine with it: the picture is read by the reader program after the
window has first been painted, so seeing it proves the whole way, from the session through the reader and the
exchange to the window's repaint.

    picture_session.py write <settings file> <folder> <folder as the application names it>
        writes a 64 x 48 PNG checkerboard of magenta and green and a short WAV into the folder, and the settings
        file (Quarn.settings) of a session that names both
    picture_session.py shows <screenshot as raw 8-bit RGB> <width> <height>
        exits 0 when the screenshot shows both of the picture's colours over a large area, 1 otherwise
"""
import os
import struct
import sys
import zlib

from saved_session import juce_base64, state_blob

MAGENTA, GREEN = (255, 0, 255), (0, 255, 0)
# The editor lays its dark tone over the background at this opacity (71 of 255).
OVERLAY = 71 / 255
NEAR_BLACK = (0x10, 0x0E, 0x0C)
# Every few pixels of the screenshot are looked at; each colour must be found in at least this many of them.
SAMPLE_STEP = 5
MIN_SAMPLES = 2000


def write_png(path: str) -> None:
    width, height = 64, 48
    rows = b"".join(b"\0" + b"".join(bytes(MAGENTA if (x // 8 + y // 8) % 2 else GREEN) for x in range(width))
                    for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_wav(path: str) -> None:
    samples = b"".join(struct.pack("<h", int(20000 * 0.9 ** i)) for i in range(256))
    fmt = struct.pack("<HHIIHH", 1, 1, 48000, 96000, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def write(settings: str, folder: str, named_folder: str) -> None:
    write_png(os.path.join(folder, "checkerboard.png"))
    write_wav(os.path.join(folder, "cabinet.wav"))
    separator = "\\" if "\\" in named_folder else "/"
    picture, impulse = (named_folder.rstrip(separator) + separator + name for name in ("checkerboard.png", "cabinet.wav"))
    state = state_blob(f'<Parameters cabIrPathA="{impulse}" cabIrPathB="{impulse}" bgImagePath="{picture}"/>')
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    with open(settings, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                f'  <VALUE name="filterState" val="{juce_base64(state)}"/>\n'
                '</PROPERTIES>\n')


def shown(colour: tuple) -> tuple:
    return tuple(round(c * (1 - OVERLAY) + d * OVERLAY) for c, d in zip(colour, NEAR_BLACK))


def shows(screenshot: str, width: int, height: int) -> bool:
    with open(screenshot, "rb") as f:
        pixels = f.read()
    if len(pixels) != width * height * 3:
        return False
    return all(count_near(pixels, shown(colour)) >= MIN_SAMPLES for colour in (MAGENTA, GREEN))


def count_near(pixels: bytes, colour: tuple, tolerance: int = 12) -> int:
    """How many of the sampled pixels are within `tolerance` of `colour` in each channel (where the scaled
    checkerboard is flat; its squares' edges are blended)."""
    r, g, b = colour
    count = 0
    for i in range(0, len(pixels) - 2, 3 * SAMPLE_STEP):
        if abs(pixels[i] - r) <= tolerance and abs(pixels[i + 1] - g) <= tolerance and abs(pixels[i + 2] - b) <= tolerance:
            count += 1
    return count


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "write":
        write(*sys.argv[2:5])
    elif len(sys.argv) == 5 and sys.argv[1] == "shows":
        sys.exit(0 if shows(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])) else 1)
    else:
        sys.exit(__doc__)
