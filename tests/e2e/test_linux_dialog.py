"""The linux program under a private Xvfb: the dialog is shown with its controls where the
template puts them, Alt+F4 closes it with exit code 0, and nothing is left running; its own
presentation through shared memory shows what Qt's shows."""
import subprocess
import time

from helpers import CONTROLS, FACE, SHADOW, band, focus, key, waitFor
from PIL import ImageChops

BAND = band("both", 0)
LEFT = CONTROLS["IDC_LEVEL_LEFT"]
# What a screenshot of the idle dialog shows: (what, client pixel, colour, whether it is that colour).
PIXELS = [
    ("the picture band is the dialog face", (160, 100), FACE, True),
    # Its face differs from the dialog's at the frame.
    ("the Sample button stands at its place", CONTROLS["IDC_SAMPLE"].at(0, 0.5), FACE, False),
    # A bar's edge is shadow above and left; inside it an empty bar shows the face.
    ("the left level meter's edge stands at its place", (LEFT.left, LEFT.at(0, 0.5)[1]), SHADOW, True),
    ("the left level meter is empty inside", LEFT.at(0.28, 0.5), FACE, True),
    ("the first both-channel band's edge stands at its place", (BAND.left, BAND.at(0, 0.6)[1]), SHADOW, True),
    ("left of the first both-channel band lies outside the bar", (BAND.left - 1, BAND.at(0, 0.6)[1]), FACE, True),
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


def testOwnPresentationShowsWhatQtShows(launch, program, screen, processes, check):
    """The program paints its windows into memory it shares with the X server, over a connection
    of its own; with QT_XCB_NO_MITSHM Qt's backing store hands the same pixels over the socket.
    Compared pixel for pixel: shown, after Tab (two controls repainted, a part put alone), after
    another window covered part of it and went (an expose)."""
    steps = ("shown", "after Tab", "after an expose")
    seen = {}
    for name, env in (("own", {}), ("Qt's", {"QT_XCB_NO_MITSHM": "1"})):
        app = launch([program], log=f"{name}.log", **env)
        clients = screen.clientsOf(app.process.pid)
        check(clients == (2 if name == "own" else 1), f"{name} presentation: {clients} connections to the X server")
        images = [app.clientImage()]
        focus(app.window)
        key("Tab")
        time.sleep(0.5)
        images.append(app.clientImage())
        x, y = screen.origin(app.window)
        cover = processes.start(["xlogo", "-geometry", f"180x120+{x + 100}+{y + 150}"])
        shown = waitFor(lambda: any(p == cover.pid or n == "xlogo" for _, n, p in screen.windows()), 10)
        check(shown, "the covering window was shown")
        cover.terminate()
        cover.wait()
        time.sleep(0.5)
        images.append(app.clientImage())
        seen[name] = images
        check(app.close() == 0, f"{name} presentation: the program ends with exit code 0")
    for step, own, qt in zip(steps, seen["own"], seen["Qt's"]):
        box = ImageChops.difference(own, qt).getbbox() if own.size == qt.size else f"sizes {own.size}, {qt.size}"
        check(box is None, f"{step}: the presentations differ within {box}")
