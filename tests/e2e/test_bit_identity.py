"""The spectra of a fixed set of inputs, printed by the native and the Wine-run analysis, must
agree bit for bit. Expects WINEPREFIX to name a prepared prefix."""
import difflib
import subprocess


def testSpectraAgreeBitForBit(wine, work, printSpectra, win32Dir, check):
    # Only stdout is read: Wine's helpers keep stderr open for seconds after the program ends.
    native = subprocess.run([printSpectra], stdout=subprocess.PIPE, text=True, check=True).stdout
    win32 = subprocess.run(["wine", win32Dir / "print_spectra.exe"], stdout=subprocess.PIPE, text=True,
                           check=True).stdout.replace("\r", "")
    (work / "native.txt").write_text(native)
    (work / "win32.txt").write_text(win32)
    lines = native.count("\n")
    check(lines == 161, f"both builds printed the tables and 160 spectra ({lines} lines)")
    differences = list(difflib.unified_diff(native.splitlines(), win32.splitlines(), "native", "win32", lineterm=""))
    print("\n".join(line[:200] for line in differences[:8]))
    check(not differences, "the spectra agree bit for bit")
