"""soundglass.exe under Wine and Xvfb: the dialog is shown, its version resource reads 1.0.0.1,
and Alt+F4 closes it with exit code 0. Expects WINEPREFIX to name a prepared prefix."""
import subprocess

from helpers import CONTROLS, WHITE


def testDialogAndVersion(screen, wine, launch, win32Dir, check):
    exe = win32Dir / "soundglass.exe"
    # Only stdout is read: Wine's helpers keep stderr open for seconds after the program ends.
    windowsPath = subprocess.run(["winepath", "-w", exe], stdout=subprocess.PIPE, text=True).stdout.strip()
    version = subprocess.run(["wine", win32Dir / "version_of.exe", windowsPath],
                             stdout=subprocess.PIPE, text=True).stdout.replace("\r", "").strip()
    check(version == "1.0.0.1", f"the version resource reads 1.0.0.1 (was {version!r})")

    app = launch(["wine", exe])
    picture = app.picture()
    check(picture.at((160, 100)) == picture.at((300, 50)), "the picture band is plain")
    inside = CONTROLS["IDC_LEVEL_LEFT"].at(0.28, 0.5)
    check(picture.at(inside) == WHITE, f"the left level meter is white inside ({picture.at(inside)})")
    code = app.close()
    check(code == 0, f"Alt+F4 ends the program with exit code 0 (was {code})")
