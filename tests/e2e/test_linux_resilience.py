"""Start-up and end against peers that never answer: a Wayland socket, a session bus or an
accessibility bus that accepts and stays silent, or a Wayland peer that speaks no Wayland. The
dialog comes up on X within 4 s, Sample records, and SIGTERM ends the program within 2 s. And
SIGTERM, SIGHUP and SIGINT end it within 2 s while its UI thread is stuck (on a stopped X server).
With no X server, such a Wayland peer is refused with exit code 2 and the reason."""
import os
import select
import signal
import subprocess
import time
from pathlib import Path

import pytest

from helpers import App, streamsOf, waitFor

HERE = Path(__file__).resolve().parent
TONE = ("sine", "1000", "vol", "0.5")
NO_ACCESSIBILITY = "does not answer; running without accessibility"


def startPeer(processes, work, kind, argument, env=None):
    """silent_peer.py KIND ARGUMENT, once it serves."""
    process = processes.start(["/usr/bin/python3", HERE / "silent_peer.py", kind, str(argument)],
                              stdout=subprocess.PIPE, env=env)
    if not select.select([process.stdout], [], [], 10)[0] or process.stdout.readline().strip() != b"ready":
        pytest.fail(f"the {kind} peer did not start")
    return process


def privateSessionBus(processes, work):
    """A dbus-daemon of its own; its address."""
    address = f"unix:path={work}/session-bus"
    bus = processes.start(["dbus-daemon", "--session", "--nofork", f"--address={address}", "--print-address=1"],
                          stdout=subprocess.PIPE)
    if not select.select([bus.stdout], [], [], 10)[0] or not bus.stdout.readline():
        pytest.fail("the session bus did not start")
    return address


def silentWayland(processes, work):
    startPeer(processes, work, "silent", work / "wayland-silent")
    return {"WAYLAND_DISPLAY": str(work / "wayland-silent")}


def silentSessionBus(processes, work):
    startPeer(processes, work, "silent", work / "bus-silent")
    return {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={work}/bus-silent", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


def silentAccessibilityBus(processes, work):
    startPeer(processes, work, "silent", work / "a11y-silent")
    session = privateSessionBus(processes, work)
    startPeer(processes, work, "a11y-bus", f"unix:path={work}/a11y-silent",
              env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": session})
    return {"DBUS_SESSION_BUS_ADDRESS": session, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


# (case, what sets it up and gives the program's environment, how often standard error says
# that accessibility is off)
PEERS = [
    ("a silent Wayland display", silentWayland, 0),
    ("a silent session bus", silentSessionBus, 1),
    ("a silent accessibility bus", silentAccessibilityBus, 1),
]


def start(processes, screen, work, program, env, name, seconds):
    """The program, and its dialog once shown; None when it is not shown within seconds."""
    log = work / f"{name}.log"
    process = processes.start([str(program)], log=log, env={**os.environ, "SOUNDGLASS_WAVE_STATS": "1", **env})
    started = time.monotonic()
    window = screen.waitWindow("Soundglass", seconds)
    print(f"measured: dialog after {time.monotonic() - started:.2f} s")
    return App(process, log, screen, window) if window else App(process, log, screen, None)


def endsWithin(process, number, seconds):
    """The exit code after the signal, or None; and how long it took."""
    sent = time.monotonic()
    process.send_signal(number)
    try:
        code = process.wait(seconds)
    except subprocess.TimeoutExpired:
        code = None
    return code, time.monotonic() - sent


@pytest.mark.parametrize("case, setUp, notices", PEERS, ids=[p[0] for p in PEERS])
def testSilentPeersAtStartUp(processes, screen, work, program, sound, tone, check, case, setUp, notices):
    tone("playback", 30, *TONE)
    env = setUp(processes, work)
    app = start(processes, screen, work, program, env, "peer", 4)
    if not check(app.window is not None, f"{case}: the dialog shows within 4 s (exit code {app.process.poll()})"):
        return
    check("libqxcb" in Path(f"/proc/{app.process.pid}/maps").read_text(), f"{case}: on X")
    time.sleep(0.3)
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: streamsOf(app.process.pid), 5), f"{case}: Sample opens a record stream")
    code, took = endsWithin(app.process, signal.SIGTERM, 2)
    print(f"measured: {case}: SIGTERM to exit {took:.3f} s")
    check(code == 0, f"{case}: SIGTERM ends it within 2 s with exit code 0 (was {code})")
    said = sum(NO_ACCESSIBILITY in line for line in app.lines())
    check(said == notices, f"{case}: said {notices} time(s) that it runs without accessibility ({said}): "
                           f"{app.lines()}")


# (kind of peer, what the program says of it)
BAD_WAYLAND = [("silent", "does not answer (no answer within 500 ms)"),
               ("garbage", "does not speak the Wayland protocol")]


@pytest.mark.parametrize("kind, says", BAD_WAYLAND, ids=[b[0] for b in BAD_WAYLAND])
def testABadWaylandPeerAloneIsRefused(processes, work, program, check, kind, says):
    socket = work / f"wayland-{kind}"
    startPeer(processes, work, kind, socket)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    for named in ({}, {"QT_QPA_PLATFORM": "wayland"}):
        started = time.monotonic()
        try:
            run = subprocess.run([program], env={**env, "WAYLAND_DISPLAY": str(socket), **named}, capture_output=True,
                                 text=True, timeout=10)
            code, out = run.returncode, run.stderr
        except subprocess.TimeoutExpired:
            code, out = "a time-out", ""
        print(f"measured: a {kind} Wayland peer {named}: exit {code} after {time.monotonic() - started:.2f} s")
        check(code == 2, f"a {kind} Wayland peer {named}: exit code 2 (was {code})")
        check(f"no display: the Wayland display {socket} {says}" in out, f"and says why ({out.strip()!r})")


STUCK_SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]


@pytest.mark.parametrize("number", STUCK_SIGNALS, ids=[s.name for s in STUCK_SIGNALS])
def testSignalEndsAStuckProgram(processes, screen, work, program, sound, tone, check, number):
    """With the X server stopped, the UI thread waits on its next round trip and never reads the
    signal's byte; the capture is stopped all the same and the program ends."""
    tone("playback", 30, *TONE)
    app = start(processes, screen, work, program, {}, "stuck", 20)
    if not check(app.window is not None, "the dialog shows"):
        return
    time.sleep(0.3)
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: streamsOf(app.process.pid), 5), "Sample opens a record stream")
    os.kill(screen.server.pid, signal.SIGSTOP)
    try:
        time.sleep(0.3)
        code, took = endsWithin(app.process, number, 2)
    finally:
        os.kill(screen.server.pid, signal.SIGCONT)
    print(f"measured: {number.name} with the X server stopped: to exit {took:.3f} s")
    check(code == 0, f"{number.name}: exit code 0 within 2 s (was {code})")
    check(app.lines("wave-in:"), "the capture was stopped and its device closed")
    check(waitFor(lambda: not streamsOf(app.process.pid), 1), "no record stream of it remains")
