"""However the process ends, capture ends first and nothing of it stays on the sound server;
however it is started, it runs; a stall under a second loses nothing.

- The X server killed during a capture: the sanitizer build reports nothing and is gone at once.
- SIGTERM, SIGHUP and SIGINT during a capture close the dialog as Alt+F4 does: exit code 0.
- Standard error closed, or a pipe whose reader has gone: Sample, Stop and Alt+F4 work.
- The program, the sound server or the X server stopped for half a second: no frame dropped."""
import os
import signal
import subprocess
import time

import pytest

from helpers import App, defaultSource, recordStreams, sanitizerReports, waitFor, waveStats, SANITIZER_ENV


def waitGone(process, seconds):
    """The exit code, or None when the process still runs after that long."""
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        return None


def startCapture(app, check):
    app.press("IDC_SAMPLE")
    check(waitFor(lambda: recordStreams(app.process.pid), 5), "Sample opens a record stream")


@pytest.mark.parametrize("attempt", range(3))
def testDisplayLostDuringCapture(launch, asanProgram, screen, sound, tone, check, attempt):
    tone("playback", 20, "sine", "1000", "vol", "0.5")
    app = launch([asanProgram], SOUNDGLASS_WAVE_STATS="1", **SANITIZER_ENV)
    startCapture(app, check)
    time.sleep(1)
    screen.server.kill()
    code = waitGone(app.process, 2)
    check(code is not None, f"the process is gone within 2 s of the X server (exit code {code})")
    check(app.lines("wave-in:"), "the capture was closed as the process ended")
    time.sleep(0.2)
    check(not recordStreams(app.process.pid), "no record stream of it remains")
    reports = sanitizerReports(app.log.read_text(errors="replace"))
    check(not reports, f"the sanitizers report nothing ({reports[:3]})")


SIGNALS = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT]


@pytest.mark.parametrize("number", SIGNALS, ids=[s.name for s in SIGNALS])
def testTerminationSignalClosesTheDialog(launch, program, sound, tone, check, number):
    tone("playback", 20, "sine", "1000", "vol", "0.5")
    before = defaultSource()
    app = launch([program], SOUNDGLASS_WAVE_STATS="1")
    startCapture(app, check)
    time.sleep(0.5)
    app.process.send_signal(number)
    code = waitGone(app.process, 1)
    check(code == 0, f"{number.name}: exit code 0 within 1 s (was {code})")
    check(app.lines("wave-in:"), "the capture was stopped and its device closed")
    check(not recordStreams(app.process.pid), "no record stream of it remains")
    check(defaultSource() == before, f"the default source is {before} again (is {defaultSource()})")


def launchWithStderr(processes, screen, work, program, name, stderr, **spawn):
    """The program with its standard error as given (its standard output in a log)."""
    log = work / f"{name}.log"
    with open(log, "w") as out:
        process = processes.start([str(program)], stdout=out, stderr=stderr, **spawn)
    window = screen.waitWindow("Soundglass", 40)
    if window is None:
        pytest.fail(f"{name}: no dialog appeared")
    time.sleep(0.5)
    return App(process, log, screen, window)


STDERR_CASES = ["closed", "a pipe nobody reads"]


@pytest.mark.parametrize("case", STDERR_CASES)
def testUnwritableStandardError(processes, screen, work, program, sound, tone, check, case):
    tone("playback", 20, "sine", "1000", "vol", "0.5")
    if case == "closed":  # as "soundglass 2>&-"
        app = launchWithStderr(processes, screen, work, program, "closed", None, preexec_fn=lambda: os.close(2))
    else:  # as "soundglass 2>&1 | head -n0"
        read, write = os.pipe()
        os.close(read)
        app = launchWithStderr(processes, screen, work, program, "pipe", write)
        os.close(write)
    if case == "closed":
        where = os.readlink(f"/proc/{app.process.pid}/fd/2")
        check(where == "/dev/null", f"descriptor 2 is /dev/null, not whatever was opened next (is {where})")
    startCapture(app, check)  # the "Open" trace is written here
    time.sleep(1)
    check(app.running(), f"{case}: the program runs on after its first trace")
    app.press("IDC_STOP")
    check(waitFor(lambda: not recordStreams(app.process.pid), 5), f"{case}: Stop ends the record stream")
    startCapture(app, check)
    code = app.close()
    check(code == 0, f"{case}: Alt+F4 while capturing ends the program with exit code 0 (was {code})")


STALLS = ["the program", "the sound server", "the X server"]


@pytest.mark.parametrize("stalled", STALLS)
def testHalfASecondsStallLosesNothing(launch, program, screen, sound, tone, check, stalled):
    tone("playback", 20, "sine", "1000", "vol", "0.5")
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
