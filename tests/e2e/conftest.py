"""Fixtures of the end-to-end tests. Everything a test starts (Xvfb, the private sound server,
the program, tone players, Wine) is stopped by its PID when the test ends, passed or not; the
work folder is kept for inspection when the test failed."""
import os
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from Xlib import display as xdisplay

from helpers import ROOT, App, Screen


def pytest_addoption(parser):
    parser.addoption("--program", help="the linux soundglass")
    parser.addoption("--print-spectra", help="the linux print_spectra")
    parser.addoption("--win32-dir", help="the win32 build tree (soundglass.exe, print_spectra.exe, version_of.exe)")
    parser.addoption("--sound-server", default="pulseaudio", choices=("pulseaudio", "pipewire"),
                     help="the private sound server the tests start")


def option(request, name):
    value = request.config.getoption(name)
    if not value:
        pytest.fail(f"{name} is needed")
    return Path(value)


@pytest.fixture
def program(request):
    return option(request, "--program")


@pytest.fixture
def printSpectra(request):
    return option(request, "--print-spectra")


@pytest.fixture
def win32Dir(request):
    return option(request, "--win32-dir")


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
    request.addfinalizer(connection.close)
    return Screen(connection)


class SoundServer:
    """The private sound server in one folder: PulseAudio (scripts/sound-server-start) or
    PipeWire's PulseAudio server (scripts/pipewire-server-start)."""

    def __init__(self, folder, kind="pulseaudio"):
        self.folder = folder
        self.script = "sound-server" if kind == "pulseaudio" else "pipewire-server"
        self.kind = kind

    def start(self):
        """Starts it; the environment its clients need."""
        out = subprocess.run([ROOT / "scripts" / f"{self.script}-start", self.folder], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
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
def sound(work, monkeypatch, request):
    server = SoundServer(work / "sound", request.config.getoption("--sound-server"))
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
        process = processes.start([str(a) for a in args], log=path, env={**os.environ, **env})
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
