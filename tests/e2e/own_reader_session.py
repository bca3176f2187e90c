#!/usr/bin/env python3
"""End-to-end: the real application reads with its own reader, however it is started.

Tovir is started on a virtual display of the script's own with a saved session that names a picture and an impulse
response (picture_session.py): as `tovir` through a link in a folder on PATH, from another working folder; and with an
argv[0] that names a folder of its choosing. Stand-in readers lie in the working folder, beside the link and in that
folder; each leaves a mark when it runs and answers nothing. Each start must show the session's picture, which only
Tovir's own reader can have read, and no stand-in may have run, for the picture or for the impulse response.

Usage: own_reader_session.py <path to the Tovir executable>. Exits 77 (skipped) without Xvfb or libX11.
"""
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from picture_session import GREEN, MAGENTA, MIN_SAMPLES, count_near, shown, write
from tovir_window import end_and_show_log, ended_cleanly

SKIPPED = 77
WIDTH, HEIGHT = 1280, 1024
# Generous bounds, so that a busy machine never fails the test; a picture that never shows still does.
SHOW_TIMEOUT = 120.0
QUIT_TIMEOUT = 60.0


class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, as far as the pixels need them."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """The virtual display's root window, photographed through Xlib."""

    def __init__(self, display: str):
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display}")

    def rgb(self) -> bytes:
        """The screen as 8-bit RGB triples (the display is 24 bits deep: each pixel is stored as B, G, R, unused)."""
        image = self.x11.XGetImage(self.display, self.x11.XDefaultRootWindow(self.display), 0, 0, WIDTH, HEIGHT,
                                   0xFFFFFFFF, 2)  # ZPixmap
        try:
            row = image.contents.bytes_per_line
            data = ctypes.string_at(image.contents.data, row * HEIGHT)
        finally:
            self.x11.XFree(ctypes.cast(image.contents.data, ctypes.c_void_p))
            self.x11.XFree(ctypes.cast(image, ctypes.c_void_p))
        pixels = b"".join(data[y * row:y * row + WIDTH * 4] for y in range(HEIGHT))
        rgb = bytearray(WIDTH * HEIGHT * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        return bytes(rgb)

    def shows_the_picture(self) -> bool:
        pixels = self.rgb()
        return all(count_near(pixels, shown(colour)) >= MIN_SAMPLES for colour in (MAGENTA, GREEN))

    def close(self) -> None:
        self.x11.XCloseDisplay(self.display)


def start_virtual_display() -> tuple:
    """Xvfb on a free display number from 200 up, 24 bits deep; returns the process and the display's name. Never
    :0, the display the framework falls back on when DISPLAY is unset: the test of a start without a display, which
    may run beside this one, must find none there."""
    for number in range(200, 400):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Xvfb makes its socket once it listens, and ends at once when another server took the number first.
        while server.poll() is None and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            time.sleep(0.05)
        if server.poll() is None:
            return server, f":{number}"
    raise RuntimeError("Xvfb did not start")


def write_stand_in_reader(folder: str) -> str:
    """A TovirReader that marks that it ran and answers nothing; returns the mark's path."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "TovirReader")
    with open(path, "w", encoding="ascii") as f:
        f.write('#!/bin/sh\ntouch "$0.ran"\nexit 127\n')
    os.chmod(path, 0o755)
    return path + ".ran"


def run_once(name: str, argv0: str, executable: str, env: dict, cwd: str, screen: Screen, marks: list, log: str) -> bool:
    with open(log, "w") as out:
        tovir = subprocess.Popen([argv0], executable=executable, env=env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.time() + SHOW_TIMEOUT
        showed = False
        ran = []
        while not showed and not ran and time.time() < deadline and tovir.poll() is None:
            time.sleep(0.5)
            showed = screen.shows_the_picture()
            ran = [mark for mark in marks if os.path.exists(mark)]
        if ran:
            print(f"{name}: a stand-in reader ran: {ran}")
            return False
        if not showed:
            print(f"{name}: the session's picture never showed (exit code {tovir.poll()})")
            return False
        tovir.send_signal(signal.SIGTERM)
        return ended_cleanly(tovir, name, "SIGTERM", QUIT_TIMEOUT)
    finally:
        end_and_show_log(tovir, log, name)


def main() -> int:
    if shutil.which("Xvfb") is None or ctypes.util.find_library("X11") is None:
        print("skipped: needs Xvfb and libX11")
        return SKIPPED
    executable = os.path.abspath(sys.argv[1])
    server, display = start_virtual_display()
    try:
        screen = Screen(display)
        try:
            with tempfile.TemporaryDirectory(prefix="tovir-own-reader-") as home:
                files = os.path.join(home, "files")
                os.makedirs(files)
                write(os.path.join(home, ".config", "Quarn.settings"), files, files)
                on_path, working, chosen = (os.path.join(home, name) for name in ("bin", "work", "chosen"))
                marks = [write_stand_in_reader(folder) for folder in (on_path, working, chosen)]
                os.symlink(executable, os.path.join(on_path, "tovir"))
                env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), DISPLAY=display,
                           PATH=on_path + os.pathsep + os.environ.get("PATH", ""))
                env.pop("WAYLAND_DISPLAY", None)
                if screen.shows_the_picture():
                    print("the empty display already shows the picture's colours")
                    return 1
                starts = [("through a link on PATH from another working folder", "tovir", shutil.which("tovir", path=env["PATH"])),
                          ("with argv[0] in a folder of stand-ins", os.path.join(chosen, "Tovir"), executable)]
                for attempt, (name, argv0, program) in enumerate(starts):
                    if not run_once(name, argv0, program, env, working, screen, marks, os.path.join(home, f"tovir-{attempt}.log")):
                        return 1
        finally:
            screen.close()
    finally:
        server.terminate()
        server.wait()
    print("each start read the session's picture with Tovir's own reader")
    return 0


if __name__ == "__main__":
    sys.exit(main())
