"""The application's window as the end-to-end tests find it on an X display, and a stand-in for the window manager
that asks it to close as its close button does: shared by the end-to-end tests."""
import ctypes
import ctypes.util
import re
import subprocess
import time


def tovir_windows(pid: int) -> list:
    """The ids of the mapped top-level windows named "Tovir" of the process `pid` (the end-to-end tests share a
    display, and each closes only its own program's windows)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    ids = [int(m.group(1), 16) for m in re.finditer(r"^\s*(0x[0-9a-f]+) \"Tovir\"", tree, re.MULTILINE)]
    shown = []
    for window in ids:
        owner = subprocess.run(["xprop", "-id", hex(window), "_NET_WM_PID"], capture_output=True, text=True).stdout
        if owner.strip() != f"_NET_WM_PID(CARDINAL) = {pid}":
            continue
        info = subprocess.run(["xwininfo", "-id", hex(window)], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            shown.append(window)
    return shown


def wait_for_windows(tovir: subprocess.Popen, timeout: float) -> list:
    """The program's shown windows once one shows; none when it ends first or none shows within `timeout` s."""
    deadline = time.time() + timeout
    windows = []
    while not windows and time.time() < deadline and tovir.poll() is None:
        time.sleep(0.2)
        windows = tovir_windows(tovir.pid)
    return windows


def end_and_show_log(tovir: subprocess.Popen, log: str, label: str) -> None:
    """Ends the program if it still runs, then prints the end of what it said, so that a failure shows why."""
    if tovir.poll() is None:
        tovir.kill()
        tovir.wait()
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if text:
        print(f"{label} said:\n{text[-4000:]}")


def ended_cleanly(tovir: subprocess.Popen, label: str, request: str, timeout: float) -> bool:
    """Whether the program, asked to quit by `request`, ended within `timeout` s with exit code 0; says why not."""
    try:
        code = tovir.wait(timeout)
    except subprocess.TimeoutExpired:
        print(f"{label}: {request} was not honoured within {timeout} s")
        return False
    if code != 0:
        print(f"{label}: exit code {code}")
        return False
    return True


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
