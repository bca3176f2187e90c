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
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from saved_session import juce_base64, state_blob
from tovir_window import WindowManagerStandIn, end_and_show_log, ended_cleanly, wait_for_windows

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


def run_once(executable: str, home: str, attempt: int, manager: WindowManagerStandIn) -> bool:
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    log = os.path.join(home, f"tovir-{attempt}.log")
    with open(log, "w") as out:
        tovir = subprocess.Popen([executable], env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        windows = wait_for_windows(tovir, SHOW_TIMEOUT)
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
        return ended_cleanly(tovir, f"start {attempt}", "the close request", QUIT_TIMEOUT)
    finally:
        end_and_show_log(tovir, log, f"start {attempt}")


def main() -> int:
    if not os.environ.get("DISPLAY") or shutil.which("xwininfo") is None or shutil.which("xprop") is None or ctypes.util.find_library("X11") is None:
        print("skipped: needs an X display, xwininfo, xprop and libX11")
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
