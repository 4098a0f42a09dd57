"""The winmm layer: soundglass.exe imports nothing from WINMM.DLL (the layer in the exe answers
the program's calls), and the layer's own test program (tests/winmm) under Wine: its tests
without a sound server, then those that need one, with a tone played into the default sink and
nothing into the virtual microphone, and those over the scripted audio endpoints, in a copy of
the prefix whose mmdevapi.dll is the scripted one (with the wave-in device's tests again there)."""
import re
import subprocess


def testTheExeImportsNoWinmm(win32Dir, check):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", win32Dir / "soundglass.exe"], stdout=subprocess.PIPE,
                          text=True, check=True).stdout
    dlls = re.findall(r"DLL Name: (\S+)", dump)
    check(dlls and not any(name.lower() == "winmm.dll" for name in dlls), f"no WINMM.DLL among the imports ({dlls})")
    calls = [name for name in re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", dump, re.M)
             if name.startswith(("mixer", "waveIn", "mci"))]
    check(not calls, f"no mixer, wave-in or error-text function imported ({calls})")


def run(win32Dir, *args, stderr=None):
    # Only stdout is read through a pipe: Wine's helpers keep stderr open for seconds after the
    # program ends (it goes to a file when asked for).
    with open(stderr or "/dev/null", "w") as errors:
        result = subprocess.run(["wine", win32Dir / "tests" / "winmm" / "winmm_tests.exe", *args],
                                stdout=subprocess.PIPE, stderr=errors, text=True, timeout=240)
    print(result.stdout.replace("\r", ""))
    return result.returncode


def testWithoutSound(wine, win32Dir, work, monkeypatch, check):
    monkeypatch.setenv("PULSE_SERVER", f"unix:{work}/no-server")
    code = run(win32Dir)
    check(code == 0, f"the tests pass (exit code {code})")


def testWithSound(sound, wine, tone, win32Dir, work, monkeypatch, check):
    tone("playback", 60, "sine", "1000", "vol", "0.5")
    monkeypatch.setenv("WINEDEBUG", "-all,+debugstr")
    code = run(win32Dir, "Sound", stderr=work / "debug.log")
    check(code == 0, f"the tests pass (exit code {code})")
    # The device's figures at each close: the one that recorded (a test program that requeues
    # every buffer at once) took all 344.5 buffers a second and dropped nothing.
    figures = [dict(re.findall(r"(\w+)=([\d.]+)", line)) for line in (work / "debug.log").read_text().splitlines()
               if "wave-in:" in line]
    busiest = max(figures, key=lambda f: int(f["buffers"]), default={})
    print("measured: the busiest device:", busiest)
    check(busiest and 300 < float(busiest["rate"]) < 390 and busiest["dropped"] == "0",
          f"a program that keeps up takes every buffer, none dropped ({busiest})")


def testOverScriptedEndpoints(scriptedEndpoints, win32Dir, monkeypatch, check):
    code = run(win32Dir, "Scripted")
    check(code == 0, f"the tests pass (exit code {code})")
    # The wave-in device over endpoints that keep pace by the clock: every buffer taken.
    monkeypatch.setenv("SCRIPTED_ENDPOINTS_CASE", "tone")
    code = run(win32Dir, "SoundWaveInDevice")
    check(code == 0, f"the wave-in device's tests pass over the scripted endpoints (exit code {code})")
