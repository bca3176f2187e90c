#!/usr/bin/env python3
"""End-to-end: the real application, its real audio callbacks, a real (dummy) JACK server.

Starts a synchronous JACK dummy server, starts Tovir with global bypass on and its input unmuted, plays a noise file
into its inputs with jack-play and records the player's and Tovir's outputs together with jack_rec. Tovir's
output must be the played signal delayed by exactly the reported latency, 128 samples.

Tovir's error output is kept: any sanitizer report in it fails the test, and so does any failed framework
assertion (a build with assertions live writes them there), but for the framework's own stale channel count that
its JACK device can pass for a cycle as it switches channels. With --sanitized (a sanitizer build,
which runs well below real-time speed, so the server runs it late) only that and the start are checked, not the
signal.

Usage: jack_pass_through.py <path to the Tovir executable> [--sanitized]. Exits 77 (skipped) when the JACK tools
are missing.
"""
import fcntl
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

from saved_session import juce_base64, state_blob

RATE = 48000
LATENCY = 128
PERIOD = 128
SKIPPED = 77
REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:",
           "JUCE Assertion failure")
# The framework's standalone wrapper asserts that each callback brings the channel counts the device announced when
# the callback started. Its JACK device switches channels (when it opens, and when a port's connections change) by
# restarting the callback, but its process thread counts the channels from the masks before it takes the callback
# lock, so a cycle that counted from the old masks can reach the restarted callback: one stale cycle per switch,
# likely under ThreadSanitizer, which slows that racing read down. Framework code; a lasting mismatch would repeat
# every cycle, hundreds of times a second.
STALE_CHANNEL_COUNT = ("JUCE Assertion failure in juce_StandaloneFilterWindow.h:457",
                       "JUCE Assertion failure in juce_StandaloneFilterWindow.h:458")
STALE_CYCLES_ALLOWED = 3


def write_settings(home: str) -> None:
    state = state_blob('<Parameters><PARAM id="globalBypass" value="1.0"/></Parameters>')
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "Quarn.settings"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                '  <VALUE name="audioSetup">\n'
                f'    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="{RATE}.0" audioDeviceBufferSize="{PERIOD}"/>\n'
                '  </VALUE>\n'
                '  <VALUE name="shouldMuteInput" val="0"/>\n'
                f'  <VALUE name="filterState" val="{juce_base64(state)}"/>\n'
                '</PROPERTIES>\n')


def write_noise(path: str, seconds: float) -> None:
    rng = random.Random(7)
    frames = bytearray()
    for _ in range(int(RATE * seconds)):
        for _channel in range(2):
            frames += struct.pack("<h", rng.randint(-12000, 12000))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def read_channels(path: str) -> list:
    with wave.open(path, "rb") as r:
        assert r.getsampwidth() == 2, "expected 16-bit samples"
        n, count = r.getnchannels(), r.getnframes()
        samples = struct.unpack(f"<{n * count}h", r.readframes(count))
    return [samples[c::n] for c in range(n)]


def wait_for_port(name: str, env: dict, timeout: float) -> bool:
    deadline = time.time() + timeout
    while time.time() < deadline:
        ports = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True).stdout.split()
        if name in ports:
            return True
        time.sleep(0.2)
    return False


def main() -> int:
    for tool in ("jackd", "jack-play", "jack_rec", "jack_lsp", "xvfb-run"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return SKIPPED
    sanitized = "--sanitized" in sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="tovir-e2e-") as work:
        return run(sys.argv[1], work, sanitized)


def error_report(log: str) -> bool:
    """Prints and reports whatever a sanitizer or a failed assertion said in Tovir's error output."""
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    lines = text.splitlines()
    stale = sum(1 for line in lines if line.strip() in STALE_CHANNEL_COUNT)
    rest = "\n".join(line for line in lines if line.strip() not in STALE_CHANNEL_COUNT)
    if stale <= STALE_CYCLES_ALLOWED and not any(marker in rest for marker in REPORTS):
        return False
    print("FAILED: a sanitizer or an assertion reported in Tovir:\n" + text[-20000:])
    return True


def read_tail(log: str) -> str:
    with open(log, encoding="utf-8", errors="replace") as f:
        return f.read()[-20000:]


def child_running(parent: int, executable: str):
    """The process id of the child of `parent` that runs `executable`, or None."""
    try:
        with open(f"/proc/{parent}/task/{parent}/children", encoding="ascii") as f:
            children = [int(pid) for pid in f.read().split()]
    except OSError:
        return None
    for pid in children:
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == executable:
                return pid
        except OSError:
            pass
    return None


def quit_application(wrapper: subprocess.Popen, executable: str) -> int:
    """Interrupts Tovir (started by the xvfb-run `wrapper`) and returns its exit status, -1 if it did not end."""
    pid = child_running(wrapper.pid, executable)
    if pid is None:
        return -1
    os.kill(pid, signal.SIGINT)
    try:
        return wrapper.wait(timeout=60)
    except subprocess.TimeoutExpired:
        return -1


SERVER_SLOTS = 4


def claim_server_name():
    """A server name no other run of this test on the machine is using, and the open lock file that holds it.
    The names come from a few fixed slots: the server registry has room for only a few names, and a name whose
    server died is reused. Runs beyond the slots wait for the first."""
    def lock_file(slot: int):
        return open(os.path.join(tempfile.gettempdir(), f"tovir-e2e-{os.getuid()}-{slot}.lock"), "w")
    for slot in range(SERVER_SLOTS):
        held = lock_file(slot)
        try:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return f"tovir-e2e-{slot}", held
        except BlockingIOError:
            held.close()
    held = lock_file(0)
    fcntl.flock(held, fcntl.LOCK_EX)
    return "tovir-e2e-0", held


def run(tovir: str, work: str, sanitized: bool) -> int:
    server_name, server_lock = claim_server_name()
    with server_lock:
        return run_on_server(tovir, work, sanitized, server_name)


def run_on_server(tovir: str, work: str, sanitized: bool, server_name: str) -> int:
    env = dict(os.environ, HOME=work, JACK_DEFAULT_SERVER=server_name, JACK_NO_AUDIO_RESERVATION="1",
               JACK_NO_START_SERVER="1", JACK_PLAY_CONNECT_TO="Tovir:in_%d")
    write_settings(work)
    played = os.path.join(work, "in.wav")
    recorded = os.path.join(work, "out.wav")
    tovir_log = os.path.join(work, "tovir.log")
    write_noise(played, 4.0)

    processes = []
    try:
        # Synchronous: each cycle waits for every client. The dummy driver keeps no device's time, and an
        # asynchronous server drops the period of a client whose idle core woke late, which measures the host's
        # scheduling, not Tovir. Real-time scheduling where the machine allows it.
        realtime = subprocess.run(["chrt", "-f", "10", "true"], capture_output=True).returncode == 0
        processes.append(subprocess.Popen(["jackd", "-S", "-R" if realtime else "--no-realtime", "-n", server_name,
                                           "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)],
                                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          start_new_session=True))
        time.sleep(1.0)
        with open(tovir_log, "wb") as log:
            processes.append(subprocess.Popen(["xvfb-run", "-a", tovir], env=env, stdout=subprocess.DEVNULL,
                                              stderr=log, start_new_session=True))
        if not wait_for_port("Tovir:out_2", env, 30.0):
            error_report(tovir_log)
            print("FAILED: Tovir did not open its JACK ports")
            return 1

        player = subprocess.Popen(["jack-play", played], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        player_client = f"jack-play-{player.pid}"
        if not wait_for_port(f"{player_client}:out_2", env, 10.0):
            print("FAILED: jack-play did not start")
            return 1
        # The player's ports go into the same recording as Tovir's, so both signals share one clock.
        subprocess.run(["jack_rec", "-f", recorded, "-d", "1", "-b", "16", "Tovir:out_1", "Tovir:out_2",
                        f"{player_client}:out_1", f"{player_client}:out_2"], env=env, capture_output=True, timeout=30)
        player.wait(timeout=30)
        # Quit as a user would, so that shut-down runs too (state saving, the processor's teardown and, where
        # assertions are live, the leak detector): the framework quits the application on an interrupt.
        quit_status = quit_application(processes[-1], os.path.realpath(tovir))
    finally:
        for p in reversed(processes):
            try:
                os.killpg(p.pid, signal.SIGTERM)
                p.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(p.pid, signal.SIGKILL)

    if error_report(tovir_log):
        return 1
    if quit_status != 0:
        print(f"FAILED: Tovir did not quit cleanly on an interrupt (status {quit_status}):\n" + read_tail(tovir_log))
        return 1
    return 0 if sanitized else check(recorded)


def check(recorded: str) -> int:
    out_left, out_right, in_left, in_right = read_channels(recorded)
    for channel, (out, played_in) in enumerate(((out_left, in_left), (out_right, in_right))):
        # Every output period is the input played LATENCY samples earlier (16-bit rounding aside). The first is
        # left out, since its connections are made while the graph runs; the synchronous server runs every
        # other cycle with every client, so each of them must be exact.
        periods = (len(out) - LATENCY) // PERIOD - 1
        exact = 0
        for p in range(1, periods + 1):
            got = out[LATENCY + p * PERIOD:LATENCY + (p + 1) * PERIOD]
            expected = played_in[p * PERIOD:(p + 1) * PERIOD]
            exact += all(abs(a - b) <= 1 for a, b in zip(got, expected))
        loud = sum(1 for b in played_in if abs(b) > 1000)
        if exact < periods or loud < len(played_in) // 2:
            print(f"FAILED: channel {channel}: only {exact} of {periods} periods are the input delayed by {LATENCY}")
            return 1
        print(f"channel {channel}: {exact} of {periods} periods are the input delayed by exactly {LATENCY} samples")
    return 0


if __name__ == "__main__":
    sys.exit(main())
