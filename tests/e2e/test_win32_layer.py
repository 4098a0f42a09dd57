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


def run(win32Dir, *args):
    # Only stdout is read: Wine's helpers keep stderr open for seconds after the program ends.
    result = subprocess.run(["wine", win32Dir / "tests" / "winmm" / "winmm_tests.exe", *args], stdout=subprocess.PIPE,
                            text=True, timeout=240)
    print(result.stdout.replace("\r", ""))
    return result.returncode


def testWithoutSound(wine, win32Dir, work, monkeypatch, check):
    monkeypatch.setenv("PULSE_SERVER", f"unix:{work}/no-server")
    code = run(win32Dir)
    check(code == 0, f"the tests pass (exit code {code})")


def testWithSound(sound, wine, tone, win32Dir, check):
    tone("playback", 60, "sine", "1000", "vol", "0.5")
    code = run(win32Dir, "Sound")
    check(code == 0, f"the tests pass (exit code {code})")


def testOverScriptedEndpoints(scriptedEndpoints, win32Dir, monkeypatch, check):
    code = run(win32Dir, "Scripted")
    check(code == 0, f"the tests pass (exit code {code})")
    # The wave-in device over endpoints that keep pace by the clock: every buffer taken.
    monkeypatch.setenv("SCRIPTED_ENDPOINTS_CASE", "tone")
    code = run(win32Dir, "SoundWaveInDevice")
    check(code == 0, f"the wave-in device's tests pass over the scripted endpoints (exit code {code})")
