"""The linux program under a private Xvfb: the dialog is shown with its controls where the
template puts them, Alt+F4 closes it with exit code 0, and nothing is left running."""
import subprocess

from helpers import CONTROLS, FACE, WHITE, band

BAND = band("both", 0)
# What a screenshot of the idle dialog shows: (what, client pixel, colour, whether it is that colour).
PIXELS = [
    ("the picture band is the dialog face", (160, 100), FACE, True),
    # Its face differs from the dialog's at the frame.
    ("the Sample button stands at its place", CONTROLS["IDC_SAMPLE"].at(0, 0.5), FACE, False),
    # Empty bars show their base.
    ("the left level meter is empty at its place", CONTROLS["IDC_LEVEL_LEFT"].at(0.28, 0.5), WHITE, True),
    ("the first both-channel band is at its place", BAND.at(0.5, 0.6), WHITE, True),
    ("left of the first both-channel band lies outside the bar", (BAND.left - 4, BAND.at(0, 0.6)[1]), WHITE, False),
]


def testDialogShownAndClosed(launch, program, check):
    app = launch([program])
    picture = app.picture()
    for what, point, colour, same in PIXELS:
        seen = picture.at(point)
        check((seen == colour) == same, f"{what} ({seen} at {point})")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
    left = subprocess.run(["pgrep", "-f", f"^{program}$"], stdout=subprocess.DEVNULL).returncode == 0
    check(not left, "nothing is left running")
