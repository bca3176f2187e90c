#!/usr/bin/env python3
"""End-to-end: what a guitarist saved is never lost.

Each case writes a settings file (Quarn.settings), then starts the real application, asks its window to close as
the close button does, and does that once more. Afterwards the guitarist's values must still be in the settings
file, or the file's bytes, exactly as they were, must be kept beside it as "Quarn.settings.refused-..." (and
standard error must have said where). The cases: sessions whose state Tovir used to save in a larger form than it
reads back (text that is escaped, parameters that are added), a settings file just under its size limit, and
settings files refused at start for each of their limits.

Usage: kept_session.py <path to the Tovir executable>. Runs under an X server (xvfb-run); exits 77 (skipped)
without a display or the X tools.
"""
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from saved_session import juce_base64, juce_base64_decode, state_blob
from tovir_window import WindowManagerStandIn, wait_for_windows

SKIPPED = 77
# Generous bounds, so that a busy machine never fails the test; a window that never answers still does.
SHOW_TIMEOUT = 120.0
QUIT_TIMEOUT = 120.0

MB = 1 << 20


def state_of(attribute_text: str) -> bytes:
    """A state whose root holds the text in its attribute "note" (as it stands in the XML)."""
    return state_blob(f'<?xml version="1.0" encoding="UTF-8"?> <Parameters note="{attribute_text}"/>')


def plain_state_of_size(size: int) -> bytes:
    return state_of("s" * (size - len(state_of(""))))


def settings_text(values: dict) -> str:
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            + "".join(f'  <VALUE name="{name}" val="{value}"/>\n' for name, value in values.items())
            + '</PROPERTIES>\n')


def session_of(state: bytes) -> bytes:
    return settings_text({"filterState": juce_base64(state)}).encode("utf-8")


def session_of_size(state: bytes, size: int) -> bytes:
    """A session holding the state, padded with a value of its own to `size` bytes."""
    without = len(settings_text({"filterState": juce_base64(state), "padding": ""}).encode("utf-8"))
    return settings_text({"filterState": juce_base64(state), "padding": "p" * (size - without)}).encode("utf-8")


def deep_session() -> bytes:
    return ('<PROPERTIES><VALUE name="deep">' + "<x>" * 16 + "</x>" * 16 + "</VALUE></PROPERTIES>").encode("utf-8")


def many_values_session() -> bytes:
    return ("<PROPERTIES>" + "".join(f'<VALUE name="key{i}" val="v"/>' for i in range(1025)) + "</PROPERTIES>").encode("utf-8")


def too_large_session() -> bytes:
    return session_of_size(plain_state_of_size(4000), 8 * MB + 1)


# name, settings file bytes, and what the session's state holds when it is kept in the settings (None: the file's
# bytes are to be kept aside instead).
FITS = "fits " * 400000
NEAR_LIMIT = "s" * 4000000
CASES = [
    ("a state of 1.1 MB holding '>'", lambda: session_of(state_of(">" * 1100000)), None),
    ("a state of 1.4 MB of 'é'", lambda: session_of(state_of("é" * 700000)), None),
    ("a state of 4,190,075 plain bytes", lambda: session_of(plain_state_of_size(4190075)), None),
    ("a settings file 100 bytes under 8 MB", lambda: session_of_size(plain_state_of_size(4190075), 8 * MB - 100), None),
    # Its state fits, but Tovir would save the file larger than 8 MB: the file stays as it was.
    ("a settings file 100 bytes under 8 MB whose state fits", lambda: session_of_size(state_of(NEAR_LIMIT), 8 * MB - 100),
     NEAR_LIMIT),
    ("a settings file whose state is damaged", lambda: session_of(b"VC2!" + b"\xff" * 100), None),
    ("a settings file larger than 8 MB", too_large_session, None),
    ("a settings file nesting deeper than 16 levels", deep_session, None),
    ("a settings file of more than 1024 values", many_values_session, None),
    ("a state of 2 MB that fits", lambda: session_of(state_of(FITS)), FITS),
]


def run_once(executable: str, home: str, manager: WindowManagerStandIn) -> tuple:
    """Starts Tovir, closes its window once it shows and waits for it to end: (whether all went well, stderr)."""
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    errors = os.path.join(home, "stderr.log")
    with open(errors, "w") as err, open(os.devnull, "w") as out:
        tovir = subprocess.Popen([executable], env=env, stdout=out, stderr=err)
    try:
        windows = wait_for_windows(tovir, SHOW_TIMEOUT)
        if not windows:
            return False, f"no window showed (exit code {tovir.poll()})"
        for window in windows:
            manager.ask_to_close(window)
        try:
            code = tovir.wait(QUIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            return False, f"the close request was not honoured within {QUIT_TIMEOUT} s"
        with open(errors, encoding="utf-8", errors="replace") as f:
            said = f.read()
        return code == 0, said if code == 0 else f"exit code {code}:\n{said}"
    finally:
        if tovir.poll() is None:
            tovir.kill()
            tovir.wait()


def saved_note(settings: str) -> str:
    """The "note" of the state the settings file holds; None when it holds none."""
    for value in ElementTree.parse(settings).getroot().iter("VALUE"):
        if value.get("name") == "filterState":
            blob = juce_base64_decode(value.get("val"))
            return ElementTree.fromstring(blob[8:-1].decode("utf-8")).get("note")
    return None


def tovir_said(text: str) -> str:
    """Tovir's own lines on standard error (the audio libraries add theirs), indented."""
    lines = [line for line in text.splitlines() if "settings file" in line or "session" in line]
    return "".join("\n  " + line for line in lines)


def check_case(executable: str, manager: WindowManagerStandIn, name: str, make, kept_note) -> bool:
    with tempfile.TemporaryDirectory(prefix="tovir-kept-") as home:
        config = os.path.join(home, ".config")
        os.makedirs(config)
        settings = os.path.join(config, "Quarn.settings")
        original = make()
        with open(settings, "wb") as f:
            f.write(original)

        said = []
        for attempt in (1, 2):
            ok, text = run_once(executable, home, manager)
            said.append(text)
            if not ok:
                print(f"{name}: start {attempt}: {text}")
                return False

        copies = sorted(n for n in os.listdir(config) if n.startswith("Quarn.settings.refused-"))
        report = f"{name} ({len(original):,} bytes): "
        if kept_note is not None:
            if copies or saved_note(settings) != kept_note:
                print(report + f"the session's state was not kept (copies aside: {copies})")
                return False
            print(report + f"kept in the settings, now {os.path.getsize(settings):,} bytes" + tovir_said(said[0]))
            return True

        if len(copies) != 1:
            print(report + f"expected its bytes kept aside once, found {copies}" + "".join(tovir_said(text) for text in said))
            return False
        with open(os.path.join(config, copies[0]), "rb") as f:
            if f.read() != original:
                print(report + f"{copies[0]} does not hold the file's bytes")
                return False
        if copies[0] not in said[0]:
            print(report + f"standard error did not say where it went:\n{said[0]}")
            return False
        # The file Tovir wrote in its place reads at the next start: the second start says nothing of it.
        if "settings file" in said[1]:
            print(report + f"the second start refused what the first wrote:\n{said[1]}")
            return False
        print(report + f"kept aside as {copies[0]}" + tovir_said(said[0]))
        return True


def main() -> int:
    if not os.environ.get("DISPLAY") or shutil.which("xwininfo") is None or shutil.which("xprop") is None or ctypes.util.find_library("X11") is None:
        print("skipped: needs an X display, xwininfo, xprop and libX11")
        return SKIPPED
    manager = WindowManagerStandIn()
    try:
        results = [check_case(sys.argv[1], manager, *case) for case in CASES]
    finally:
        manager.close()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
