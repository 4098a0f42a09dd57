"""Capture over a private sound server: "Sample" makes the playback mix the recording source and
buffers arrive at about 344.5 a second with nothing dropped; "Stop" makes the microphone the
source again. With no server reachable, "Sample" shows the recording-source error box and the
dialog goes on working."""
import os
import time

from helpers import defaultSource, focus, key, waitFor, waveStats

SECONDS = int(os.environ.get("CAPTURE_SECONDS", "10"))


def testSampleAndStopSwitchTheSource(launch, program, sound, tone, check):
    tone("playback", SECONDS + 10, "sine", "1000", "vol", "0.5")
    check(defaultSource() == "mic", "the microphone is the source before the start")
    app = launch([program], SOUNDGLASS_WAVE_STATS="1")
    app.press("IDC_SAMPLE")
    app.waitLines("Open", 5)
    time.sleep(0.3)
    check(defaultSource() == "playback.monitor", "Sample makes playback.monitor the default source")
    check("Open " in app.lines(), "the device's open notice is traced")
    time.sleep(SECONDS)
    app.press("IDC_STOP")
    stats = app.waitLines("wave-in:", 5)
    time.sleep(0.3)
    check(defaultSource() == "mic", "Stop makes mic the default source")
    check("Close " in app.lines(), "the close notice is traced")
    print("measured:", stats and stats[0])
    fields = waveStats(stats[0]) if stats else {}
    rate, dropped = fields.get("rate", 0), fields.get("dropped")
    check(330 < rate < 360, f"about 344.5 buffers a second (was {rate})")
    check(dropped == 0, f"no frame dropped (was {dropped})")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")


def testNoServerShowsTheErrorBox(launch, program, work, check):
    app = launch([program], log="noserver.log", PULSE_SERVER=f"unix:{work}/nowhere", SOUNDGLASS_LOG_BOXES="1")
    app.press("IDC_SAMPLE")
    text = "message box: Error unable to set recording WAVEOUT device"
    check(waitFor(lambda: any(line.endswith(text) for line in app.lines()), 5), "the error box is shown")
    boxes = waitFor(app.otherWindows, 5)
    check(boxes, "the box is a window of its own")
    # While the box is up the dialog still takes clicks: Stop is handled (and does nothing).
    app.press("IDC_STOP")
    time.sleep(0.3)
    check(app.running(), "the dialog is still responsive")
    if boxes:
        focus(boxes[0])
        key("Return")
    time.sleep(0.5)
    check(not app.otherWindows(), "the box is gone after Return")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
