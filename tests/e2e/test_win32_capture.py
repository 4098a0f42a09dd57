"""soundglass.exe under Wine with a private sound server: Wine's mixers have no recording
selector, so "Sample" shows the recording-source error box; after it, closing still works."""
import time

from helpers import focus, key, waitFor


def testSampleShowsTheErrorBox(screen, sound, wine, launch, win32Dir, monkeypatch, check):
    monkeypatch.setenv("WINEDEBUG", "-all,+msgbox")
    app = launch(["wine", win32Dir / "soundglass.exe"])
    app.press("IDC_SAMPLE")
    trace = 'MSGBOX_OnInit L"Error unable to set recording WAVEOUT device\\n"'
    check(waitFor(lambda: any(trace in line for line in app.lines()), 10), "the error box shows the recording-source text")
    # Wine's box has no name; it is the topmost such window besides the dialog.
    unnamed = lambda: [w for w, name, _ in screen.windows() if name == "" and w != app.window]
    boxes = waitFor(unnamed, 5)
    check(boxes, "the box is a window of its own")
    if boxes:
        focus(boxes[-1])
        time.sleep(0.3)
        key("Return")
        time.sleep(0.5)
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
