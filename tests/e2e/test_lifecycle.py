"""However the process ends, capture ends first and nothing of it stays on the sound server;
however it is started, it runs; a stall under a second loses nothing.

- SIGTERM, SIGHUP and SIGINT during a capture close the dialog as Alt+F4 does: exit code 0.
  SIGKILL cannot be caught, but leaves nothing on the server either.
- Standard error closed, or a pipe whose reader has gone: Sample, Stop and Alt+F4 work.
- The program, the sound server or the X server stopped for half a second: no frame dropped.
(The X server killed during a capture is in test_sanitized_program.py, with the sanitizer build.)"""
import os
import signal
import subprocess
import time

import pytest

from helpers import App, changedSettings, serverSettings, streamsOf, waitFor, waveStats

TONE = ("sine", "1000", "vol", "0.5")


def waitGone(process, seconds):
    """The exit code, or None when the process still runs after that long."""
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        return None


def startCapture(app, check):
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: streamsOf(app.process.pid), 5), "Sample opens a record stream")


# (signal, the exit code expected)
SIGNALS = [(signal.SIGTERM, 0), (signal.SIGHUP, 0), (signal.SIGINT, 0), (signal.SIGKILL, -signal.SIGKILL)]


@pytest.mark.parametrize("number, expected", SIGNALS, ids=[s.name for s, _ in SIGNALS])
def testTerminationSignalClosesTheDialog(launch, program, sound, tone, check, number, expected):
    tone("playback", 20, *TONE)
    before = serverSettings()
    app = launch([program], SOUNDGLASS_WAVE_STATS="1")
    startCapture(app, check)
    time.sleep(0.5)
    sent = time.monotonic()
    app.process.send_signal(number)
    code = waitGone(app.process, 1)
    print(f"measured: {number.name} to exit {time.monotonic() - sent:.3f} s")
    check(code == expected, f"{number.name}: exit code {expected} within 1 s (was {code})")
    if number != signal.SIGKILL:
        check(app.lines("wave-in:"), "the capture was stopped and its device closed")
    check(waitFor(lambda: not streamsOf(app.process.pid), 1), "no record stream of it remains")
    changed = changedSettings(before, serverSettings())
    check(not changed, f"no setting of the server is left changed ({changed})")


def launchWithStderr(processes, screen, work, program, name, stderr, **spawn):
    """The program with its standard error as given (its standard output in a log)."""
    log = work / f"{name}.log"
    with open(log, "w") as out:
        process = processes.start([str(program)], stdout=out, stderr=stderr,
                                  env={**os.environ, "SOUNDGLASS_DEBUG_OUTPUT": "1"}, **spawn)
    window = screen.waitWindow("Soundglass", 40)
    if window is None:
        pytest.fail(f"{name}: no dialog appeared (exit code {process.poll()})")
    time.sleep(0.5)
    return App(process, log, screen, window)


STDERR_CASES = ["closed", "a pipe nobody reads"]


@pytest.mark.parametrize("case", STDERR_CASES)
def testUnwritableStandardError(processes, screen, work, program, sound, tone, check, case):
    tone("playback", 20, *TONE)
    if case == "closed":  # as "soundglass 2>&-"
        app = launchWithStderr(processes, screen, work, program, "closed", None, preexec_fn=lambda: os.close(2))
        where = os.readlink(f"/proc/{app.process.pid}/fd/2")
        check(where == "/dev/null", f"descriptor 2 is /dev/null, not whatever was opened next (is {where})")
    else:  # as "soundglass 2>&1 | head -n0"
        read, write = os.pipe()
        os.close(read)
        app = launchWithStderr(processes, screen, work, program, "pipe", write)
        os.close(write)
    startCapture(app, check)  # the "Open" trace is written here
    time.sleep(1)
    check(app.running(), f"{case}: the program runs on after its first trace (exit code {app.process.poll()})")
    app.press("IDC_STOP")
    check(waitFor(lambda: not streamsOf(app.process.pid), 5), f"{case}: Stop ends the record stream")
    startCapture(app, check)
    code = app.close()
    check(code == 0, f"{case}: Alt+F4 while capturing ends the program with exit code 0 (was {code})")


STALLS = ["the program", "the sound server", "the X server"]


@pytest.mark.parametrize("stalled", STALLS)
def testHalfASecondsStallLosesNothing(launch, program, screen, sound, tone, check, stalled):
    tone("playback", 20, *TONE)
    app = launch([program], SOUNDGLASS_WAVE_STATS="1")
    startCapture(app, check)
    time.sleep(1)
    pid = {"the program": app.process.pid, "the sound server": sound.pid(), "the X server": screen.server.pid}[stalled]
    os.kill(pid, signal.SIGSTOP)
    time.sleep(0.5)
    os.kill(pid, signal.SIGCONT)
    time.sleep(1.5)
    app.press("IDC_STOP")
    stats = app.waitLines("wave-in:", 5)
    print("measured:", stats and stats[0])
    fields = waveStats(stats[0]) if stats else {}
    check(fields.get("dropped") == 0, f"{stalled} stopped for 0.5 s: no frame dropped (was {fields.get('dropped')})")
    # Everything recorded came through: about 344.5 buffers a second over the capture.
    rate = fields.get("rate", 0)
    check(330 < rate < 360, f"the buffers caught up (rate {rate})")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
