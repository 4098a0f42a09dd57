"""Fixtures of the end-to-end tests. Everything a test starts (Xvfb, the private sound server,
the program, tone players, Wine) is stopped by its PID when the test ends, passed or not, and when
the run is stopped with SIGTERM; the work folder is kept for inspection when the test failed."""
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from Xlib import display as xdisplay

from helpers import ROOT, App, Screen, waitFor


def pytest_configure(config):
    # Stopped as by Ctrl+C, pytest tears the fixtures down, and the sound server (a daemon, no
    # child of ours) and Xvfb stop with it; by default SIGTERM would end the run where it stands.
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, interrupt)


def pytest_addoption(parser):
    parser.addoption("--program", help="the linux soundglass")
    parser.addoption("--asan-program", help="the linux soundglass built with AddressSanitizer and UBSan")
    parser.addoption("--print-spectra", help="the linux print_spectra")
    parser.addoption("--win32-dir", help="the win32 build tree (soundglass.exe, print_spectra.exe, version_of.exe)")
    parser.addoption("--set-default-sinks", help="the helper that sets default sinks back to back from one client")
    parser.addoption("--sound-server", default="pulseaudio", choices=("pulseaudio", "pipewire"),
                     help="the private sound server the tests start")


def option(request, name):
    value = request.config.getoption(name)
    if not value:
        pytest.fail(f"{name} is needed")
    return Path(value)


def pathOption(flag):
    """A fixture giving the path that the command-line option flag names."""
    @pytest.fixture
    def fixture(request):
        return option(request, flag)
    return fixture


program = pathOption("--program")
setDefaultSinks = pathOption("--set-default-sinks")
asanProgram = pathOption("--asan-program")
printSpectra = pathOption("--print-spectra")
win32Dir = pathOption("--win32-dir")


class Checks:
    """Checks that, like assert, fail the test, but let it go on so that every result is seen."""

    def __init__(self):
        self.failures = []

    def __call__(self, ok, what):
        print(("ok: " if ok else "FAILED: ") + what)
        if not ok:
            self.failures.append(what)
        return ok


@pytest.fixture
def check():
    return Checks()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    values = getattr(item, "funcargs", {})
    checks = values.get("check")
    if report.when == "call" and report.passed and checks and checks.failures:
        report.outcome = "failed"
        report.longrepr = "failed checks:\n  " + "\n  ".join(checks.failures)
    if report.failed:
        item.e2eFailed = True
        if "work" in values:
            report.sections.append(("e2e", f"work folder kept for inspection: {values['work']}"))


@pytest.fixture
def work(request):
    folder = Path(tempfile.mkdtemp(prefix="soundglass-e2e."))
    yield folder
    if not getattr(request.node, "e2eFailed", False):
        shutil.rmtree(folder, ignore_errors=True)


def stop(process, seconds=5):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Processes:
    """Processes a test starts; the ones still running at its end are killed."""

    def __init__(self):
        self.started = []

    def start(self, args, log=None, **options):
        if log is not None:
            with open(log, "w") as out:
                process = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, **options)
        else:
            process = subprocess.Popen(args, **options)
        self.started.append(process)
        return process

    def killAll(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.kill()
            process.wait()


@pytest.fixture
def processes():
    started = Processes()
    yield started
    started.killAll()


@pytest.fixture
def screen(work, monkeypatch, request):
    """A private Xvfb on a display number it picks itself; DISPLAY names it."""
    read, write = os.pipe()
    with open(work / "xvfb.log", "w") as log:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                                pass_fds=(write,), stdout=log, stderr=subprocess.STDOUT)
    request.addfinalizer(lambda: stop(xvfb))
    os.close(write)
    number = b""
    while not number.endswith(b"\n") and select.select([read], [], [], 10)[0]:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        pytest.fail(f"Xvfb did not start (see {work / 'xvfb.log'})")
    name = f":{int(number)}"
    monkeypatch.setenv("DISPLAY", name)
    connection = xdisplay.Display(name)

    def disconnect():
        try:
            connection.close()
        except Exception:  # the test killed the server
            pass

    request.addfinalizer(disconnect)
    return Screen(connection, xvfb)


class SoundServer:
    """The private sound server in one folder: PulseAudio (scripts/sound-server-start) or
    PipeWire's PulseAudio server (scripts/pipewire-server-start)."""

    def __init__(self, folder, kind="pulseaudio", rate=44100):
        self.folder = folder
        self.script = "sound-server" if kind == "pulseaudio" else "pipewire-server"
        self.kind = kind
        self.rate = rate

    def start(self):
        """Starts it; the environment its clients need."""
        out = subprocess.run([ROOT / "scripts" / f"{self.script}-start", self.folder], check=True,
                             stdout=subprocess.PIPE, text=True,
                             env={**os.environ, "SOUND_SERVER_RATE": str(self.rate)}).stdout
        return dict(line.removeprefix("export ").split("=", 1) for line in out.splitlines() if "=" in line)

    def stop(self):
        subprocess.run([ROOT / "scripts" / f"{self.script}-stop", self.folder], check=False)

    def keep(self, sink):
        """A null sink loaded later renders with low latency (PipeWire's do already)."""
        if self.kind == "pulseaudio":
            subprocess.run([ROOT / "scripts" / "sound-server-start", "--keep", sink], check=True)

    def pid(self):
        """The process the clients talk to."""
        return int((self.folder / "server.pid").read_text())


@pytest.fixture
def sinkRate():
    """The rate of the private sound server's sinks; a test module may override it."""
    return 44100


@pytest.fixture
def sound(work, monkeypatch, request, sinkRate):
    server = SoundServer(work / "sound", request.config.getoption("--sound-server"), sinkRate)
    request.addfinalizer(server.stop)
    for name, value in server.start().items():
        monkeypatch.setenv(name, value)
    return server


@pytest.fixture
def tone(processes):
    """tone(SINK, SECONDS, SOX_SYNTH...): plays a test signal into a sink in the background."""

    def play(sink, seconds, *synth):
        sox = processes.start(["sox", "-D", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed",
                               "-t", "raw", "-", "synth", str(seconds), *synth],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        processes.start(["pacat", "-d", sink, "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"],
                        stdin=sox.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sox.stdout.close()

    return play


@pytest.fixture
def launch(screen, processes, work):
    """launch(ARGS, LOG, **ENV): starts the program with its output in LOG and waits for its dialog."""

    def start(args, log="out.log", **env):
        path = work / log
        # The device's notices in the log tell the tests when a capture opened and closed.
        # A variable given as None is left out.
        env = {k: v for k, v in {**os.environ, "SOUNDGLASS_DEBUG_OUTPUT": "1", **env}.items() if v is not None}
        process = processes.start([str(a) for a in args], log=path, env=env)
        window = screen.waitWindow("Soundglass", 40)
        if window is None:
            pytest.fail("no dialog appeared:\n" + path.read_text(errors="replace"))
        time.sleep(0.5)
        return App(process, path, screen, window)

    return start


@pytest.fixture
def wine(monkeypatch):
    """The prepared prefix named by WINEPREFIX; its wineserver is ended afterwards."""
    if not os.environ.get("WINEPREFIX"):
        pytest.fail("a prepared WINEPREFIX is needed")
    monkeypatch.setenv("WINEDEBUG", "-all")
    yield
    subprocess.run(["wineserver", "-k"], check=False, stderr=subprocess.DEVNULL)


@pytest.fixture
def scriptedEndpoints(wine, win32Dir, work, monkeypatch):
    """A copy of the prepared prefix whose mmdevapi.dll is the scripted audio endpoints
    (tests/winmm/scripted_endpoints.*), the prefix of the test's Wine programs; no sound server."""
    prefix = work / "prefix"
    shutil.copytree(os.environ["WINEPREFIX"], prefix, symlinks=True)
    # COM finds the enumerator by this path; the override makes Wine load the file, not its own.
    shutil.copy(win32Dir / "tests" / "winmm" / "scripted_endpoints.dll",
                prefix / "drive_c" / "windows" / "system32" / "mmdevapi.dll")
    monkeypatch.setenv("WINEPREFIX", str(prefix))
    monkeypatch.setenv("WINEDLLOVERRIDES", "mmdevapi=n")
    monkeypatch.setenv("PULSE_SERVER", f"unix:{work}/no-server")
    return prefix


def gone(pid):
    """Ended: no such process, or one only waiting to be reaped."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def endPids(pids, seconds=5):
    for pid in pids:
        if not gone(pid):
            os.kill(pid, 15)
    deadline = time.monotonic() + seconds
    while not all(gone(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    for pid in pids:
        if not gone(pid):
            os.kill(pid, 9)


def busCall(address, destination, path, method, *args):
    out = subprocess.run(["dbus-send", f"--bus={address}", "--print-reply", f"--dest={destination}", path, method, *args],
                         capture_output=True, text=True, timeout=10).stdout
    return out.split("\n", 1)[1].split(None, 1)[1].strip().strip('"') if "\n" in out else None


def busOwnerPid(address, name):
    value = busCall(address, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}")
    return int(value) if value and value.isdigit() else None


def childrenOf(pid):
    found = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            if int(stat.read_text().rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(stat.parent.name))
        except (FileNotFoundError, ProcessLookupError, ValueError):
            pass
    return found


@pytest.fixture
def accessibilityBus(work, monkeypatch, request):
    """A private session bus; the accessibility bus and registry it starts on demand are ended with
    it, found by the names they own."""
    run = work / "run"
    run.mkdir(mode=0o700, exist_ok=True)
    home = work / "home"
    home.mkdir(exist_ok=True)
    address = f"unix:path={run}/session-bus"
    env = {**os.environ, "XDG_RUNTIME_DIR": str(run), "HOME": str(home)}
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address={address}", "--print-address=1"],
                           stdout=subprocess.PIPE, env=env)
    request.addfinalizer(lambda: stop(bus))
    if not select.select([bus.stdout], [], [], 10)[0] or not bus.stdout.readline():
        pytest.fail("the session bus did not start")

    def end():
        launcher = busOwnerPid(address, "org.a11y.Bus")
        if launcher is None:
            return
        a11y = busCall(address, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")
        registry = busOwnerPid(a11y, "org.a11y.atspi.Registry") if a11y else None
        endPids([p for p in [registry, *childrenOf(launcher), launcher] if p])

    request.addfinalizer(end)
    monkeypatch.setenv("DBUS_SESSION_BUS_ADDRESS", address)
    return address


class WaylandEnvironment(dict):
    """The environment a client needs to reach a compositor, and that compositor's process."""

    def __init__(self, values, compositor):
        super().__init__(values)
        self.compositor = compositor


@pytest.fixture
def wayland(work, request):
    """A headless weston (CPU renderer, screenshots allowed) on a private runtime folder; the
    environment a client needs to reach it and nothing else (its process as .compositor)."""
    run = work / "wayland"
    run.mkdir(mode=0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = str(run)
    with open(work / "weston.log", "w") as log:
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=soundglass",
                                   "--width=800", "--height=600", "--debug", "--idle-time=0"],
                                  env=env, cwd=work, stdout=log, stderr=subprocess.STDOUT)
    request.addfinalizer(lambda: stop(weston))
    if not waitFor(lambda: (run / "soundglass").exists(), 10):
        pytest.fail(f"weston did not start (see {work / 'weston.log'})")
    env["WAYLAND_DISPLAY"] = "soundglass"
    return WaylandEnvironment(env, weston)
