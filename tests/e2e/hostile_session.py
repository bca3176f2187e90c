#!/usr/bin/env python3
"""End-to-end: the real application started with a saved session that names hostile files.

The session names a background drawing whose rendering exhausts memory (thousands of long slanted lines: the
renderer's edge table grows with every pixel row each line crosses) and an impulse response whose `cue ` chunk
claims two gigabytes and two billion cue points. Both are read away from the window, in a limited reader: the window
must show, stay answering and honour a request to close it (the window manager's WM_DELETE_WINDOW, as its close
button sends), and the program must end cleanly. The next start, with the session the first one saved, must behave
the same.

Usage: hostile_session.py <path to the Tovir executable>. Runs under an X server (xvfb-run); exits 77 (skipped)
without a display or the X tools.
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from saved_session import juce_base64, state_blob

SKIPPED = 77
# Generous bounds, so that a busy machine never fails the test; a window that never answers still does.
SHOW_TIMEOUT = 120.0
QUIT_TIMEOUT = 60.0


def write_drawing(path: str) -> None:
    lines = "".join(f"M{i} 0l4096 4096" for i in range(16384))
    with open(path, "w", encoding="ascii") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="4096" height="4096">'
                f'<path fill="none" stroke="#000000" d="{lines}"/></svg>')


def write_impulse(path: str) -> None:
    fmt = struct.pack("<HHIIHH", 1, 1, 48000, 96000, 2, 16)
    cue = b"cue " + struct.pack("<I", 0x7FFFFFF0) + struct.pack("<I", 0x7FFFFFFF)
    data = b"data" + struct.pack("<I", 4) + b"\0\0\0\0"
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + cue + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def write_settings(home: str, drawing: str, impulse: str) -> None:
    state = state_blob(f'<Parameters cabIrPathA="{impulse}" cabIrPathB="{impulse}" bgImagePath="{drawing}"/>')
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "Quarn.settings"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                f'  <VALUE name="filterState" val="{juce_base64(state)}"/>\n'
                '</PROPERTIES>\n')


def tovir_windows() -> list:
    """The ids of the mapped top-level windows named "Tovir"."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    ids = [int(m.group(1), 16) for m in re.finditer(r"^\s*(0x[0-9a-f]+) \"Tovir\"", tree, re.MULTILINE)]
    shown = []
    for window in ids:
        info = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            shown.append(window)
    return shown


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class WindowManagerStandIn:
    """What a window manager does for the test: it makes the atoms of the window-manager protocols, which the
    framework only uses when they exist when it starts (an X server without a window manager has none), and sends
    WM_DELETE_WINDOW as a close button does. The connection stays open, so that the server keeps the atoms."""

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(Event)]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        self.protocols = self.x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.delete_window = self.x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.x11.XInternAtom(self.display, b"_NET_WM_PING", 0)
        self.x11.XSync(self.display, 0)

    def ask_to_close(self, window: int) -> None:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.delete_window
        self.x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.display)

    def close(self) -> None:
        self.x11.XCloseDisplay(self.display)


def run_once(executable: str, home: str, attempt: int, manager: WindowManagerStandIn) -> bool:
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    log = os.path.join(home, f"tovir-{attempt}.log")
    with open(log, "w") as out:
        tovir = subprocess.Popen([executable], env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.time() + SHOW_TIMEOUT
        windows = []
        while not windows and time.time() < deadline and tovir.poll() is None:
            time.sleep(0.2)
            windows = tovir_windows()
        if not windows:
            print(f"start {attempt}: no window showed (exit code {tovir.poll()})")
            return False
        # The reads of the hostile files are under way; the window must still answer.
        time.sleep(1.0)
        if tovir.poll() is not None:
            print(f"start {attempt}: the program ended on its own with {tovir.returncode}")
            return False
        for window in windows:
            manager.ask_to_close(window)
        try:
            code = tovir.wait(QUIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            print(f"start {attempt}: the close request was not honoured within {QUIT_TIMEOUT} s")
            return False
        if code != 0:
            print(f"start {attempt}: exit code {code}")
            return False
        return True
    finally:
        if tovir.poll() is None:
            tovir.kill()
            tovir.wait()
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if text:
            print(f"start {attempt} said:\n{text[-4000:]}")


def main() -> int:
    if not os.environ.get("DISPLAY") or shutil.which("xwininfo") is None or ctypes.util.find_library("X11") is None:
        print("skipped: needs an X display, xwininfo and libX11")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="tovir-hostile-") as home:
        drawing = os.path.join(home, "lines.svg")
        impulse = os.path.join(home, "claims.wav")
        write_drawing(drawing)
        write_impulse(impulse)
        write_settings(home, drawing, impulse)
        manager = WindowManagerStandIn()
        try:
            for attempt in (1, 2):
                if not run_once(sys.argv[1], home, attempt, manager):
                    return 1
        finally:
            manager.close()
    print("both starts showed the window and closed on request")
    return 0


if __name__ == "__main__":
    sys.exit(main())
