"""Shared by the end-to-end tests: the dialog template's control positions, the X screen (window
lookup, screenshots), input through xdotool, waiting, and the wave-in statistics line."""
import re
import subprocess
import time
from pathlib import Path

from PIL import Image
from Xlib import X, Xatom, error as xerror
from Xlib.ext import res

ROOT = Path(__file__).resolve().parents[2]
FACE = (240, 240, 240)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
SHADOW = (160, 160, 160)  # the shadow of a bar's edge, above and left


def dux(units):
    """Dialog units to pixels across, at base units 6 x 13, rounded as the dialog manager does."""
    return (units * 6 + 2) // 4


def duy(units):
    return (units * 13 + 4) // 8


class Control:
    """A control of the dialog template, placed in client pixels as the dialog manager places it."""

    def __init__(self, x, y, cx, cy):
        self.left, self.top, self.width, self.height = dux(x), duy(y), dux(cx), duy(cy)

    def at(self, fx, fy):
        """The client pixel at that fraction of the control's width and height."""
        return self.left + int(self.width * fx), self.top + int(self.height * fy)


def readTemplate(path):
    """The named controls of the main dialog, by id as the template spells it (IDC_SAMPLE, 2001)."""
    line = re.compile(r'^\s*CONTROL\s+"[^"]*",\s*(\w+),\s*"[^"]*",[^,]*,\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*$', re.M)
    return {m[1]: Control(*map(int, m.groups()[1:])) for m in line.finditer(path.read_text())
            if m[1] != "IDC_STATIC"}


CONTROLS = readTemplate(ROOT / "app" / "soundglass.rc")
BAND_ROWS = {"left": 2001, "right": 3001, "both": 4001}


def band(row, index):
    """Band meter 0 to 9 of the left, right or both-channel row."""
    return CONTROLS[str(BAND_ROWS[row] + index)]


def waitFor(predicate, seconds, step=0.1):
    """Polls until predicate() gives a true value, which it returns; None on time-out."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value or None
        time.sleep(step)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def click(window, point):
    """A click at client pixels of the window."""
    xdotool("mousemove", "--window", window, *point, "click", "1")


def focus(window):
    xdotool("windowfocus", "--sync", window)


def key(name):
    xdotool("key", name)


class Screen:
    """One connection to the X server (whose process is server): its top-level windows and
    screenshots of the whole screen."""

    def __init__(self, connection, server=None):
        self.connection, self.server = connection, server
        self.root = connection.screen().root
        self.netName = connection.intern_atom("_NET_WM_NAME")
        self.netPid = connection.intern_atom("_NET_WM_PID")

    def windows(self):
        """The viewable top-level windows as (id, name, pid), bottom to top."""
        found = []
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                name = window.get_full_property(self.netName, 0)
                name = name.value.decode() if name else (window.get_wm_name() or "")
                pid = window.get_full_property(self.netPid, Xatom.CARDINAL)
                found.append((window.id, name if isinstance(name, str) else name.decode(),
                              pid.value[0] if pid else None))
            except xerror.XError:  # gone while we looked
                continue
        return found

    def waitWindow(self, name, seconds=20):
        return waitFor(lambda: next((w for w, n, _ in self.windows() if n == name), None), seconds)

    def exists(self, window):
        try:
            self.connection.create_resource_object("window", window).get_geometry()
            return True
        except xerror.XError:
            return False

    def origin(self, window):
        """The screen position of the window's client area."""
        place = self.root.translate_coords(self.connection.create_resource_object("window", window), 0, 0)
        return place.x, place.y

    def clientsOf(self, pid):
        """How many connections the process holds to the X server, as the server counts them."""
        if not self.connection.has_extension("X-Resource"):
            return None
        ids = self.connection.res_query_client_ids([{"client": 0, "mask": res.LocalClientPIDMask}]).ids
        return sum(1 for i in ids if i.spec.mask == res.LocalClientPIDMask and list(i.value) == [pid])

    def shot(self):
        """The whole screen, decoded once."""
        geometry = self.root.get_geometry()
        raw = self.root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (geometry.width, geometry.height), raw.data, "raw", "BGRX")


class Picture:
    """A screenshot read in client pixels of one window."""

    def __init__(self, image, origin):
        self.image, self.ox, self.oy = image, *origin

    def at(self, point):
        return self.image.getpixel((self.ox + point[0], self.oy + point[1]))

    def count(self, colour, x, y, width, height):
        """Pixels of exactly that colour in the rectangle."""
        region = self.image.crop((self.ox + x, self.oy + y, self.ox + x + width, self.oy + y + height))
        return sum(1 for pixel in region.getdata() if pixel == colour)


def isLit(colour):
    """A bar's fill: neither an empty bar's white nor the dialog face."""
    return colour not in (WHITE, FACE)


def waveStats(line):
    """The key=value fields of a "wave-in:" statistics line, as numbers."""
    fields = dict(item.split("=", 1) for item in line.split("wave-in:", 1)[1].split())
    return {name: int(value) if value.isdigit() else float(value) for name, value in fields.items()}


# The sanitizer build's run-time options: reports go to standard error (the log), leaks of the
# graphics and font libraries kept for the process's life are not reported.
SANITIZER_ENV = {
    "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0",
    "LSAN_OPTIONS": f"suppressions={ROOT / 'tests' / 'unit' / 'lsan.supp'}:print_suppressions=0",
    "UBSAN_OPTIONS": "print_stacktrace=1",
}
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer")


def sanitizerReports(text):
    """The lines of a log in which a sanitizer reported something."""
    return [line for line in text.splitlines() if SANITIZER_REPORT.search(line)]


def defaultSource():
    return subprocess.run(["pactl", "get-default-source"], capture_output=True, text=True).stdout.strip()


def serverSettings():
    """What of the sound server's settings a client could change, by name: the two defaults and
    each sink's and source's volume and mute."""
    settings = {"default sink": pactl("get-default-sink").strip(), "default source": defaultSource()}
    for kind in ("sinks", "sources"):
        name = None
        for line in pactl("list", kind).splitlines():
            field, _, value = line.strip().partition(": ")
            if field == "Name":
                name = value
            elif field in ("Volume", "Mute") and name:
                settings[f"{name} {field.lower()}"] = value
    return settings


def changedSettings(before, after):
    """The settings that differ, as "name: before -> after"."""
    return [f"{name}: {before.get(name)} -> {after.get(name)}" for name in sorted(set(before) | set(after))
            if before.get(name) != after.get(name)]


def cpuTicks(pid):
    """User and system clock ticks the process has used."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def freeDisplayNumber():
    """A display number no X server on this machine uses."""
    return next(n for n in range(97, 1000)
                if not Path(f"/tmp/.X{n}-lock").exists() and not Path(f"/tmp/.X11-unix/X{n}").exists())


class App:
    """The program under test: its process, its dialog window and its log."""

    def __init__(self, process, log, screen, window):
        self.process, self.log, self.screen, self.window = process, log, screen, window

    def press(self, control):
        click(self.window, CONTROLS[control].at(0.5, 0.5))

    def lines(self, prefix=""):
        text = self.log.read_text(errors="replace") if self.log.exists() else ""
        return [line for line in text.splitlines() if line.startswith(prefix)]

    def waitLines(self, prefix, seconds, count=1):
        """The log's lines that start with prefix once there are count of them; None on time-out."""
        return waitFor(lambda: len(self.lines(prefix)) >= count and self.lines(prefix), seconds)

    def picture(self):
        return Picture(self.screen.shot(), self.screen.origin(self.window))

    def clientImage(self):
        """The dialog's client area as the screen shows it."""
        x, y = self.screen.origin(self.window)
        size = self.screen.connection.create_resource_object("window", self.window).get_geometry()
        return self.screen.shot().crop((x, y, x + size.width, y + size.height))

    def running(self):
        return self.process.poll() is None

    def otherWindows(self):
        """Visible windows of the process besides the dialog (message boxes)."""
        return [w for w, _, pid in self.screen.windows() if pid == self.process.pid and w != self.window]

    def close(self):
        """Alt+F4 to the dialog; the exit code, or None when the program did not end in 20 s."""
        focus(self.window)
        time.sleep(0.2)
        key("alt+F4")
        try:
            return self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


def pactl(*args):
    return subprocess.run(["pactl", *map(str, args)], capture_output=True, text=True).stdout


def recordStreams():
    """The server's record streams as dicts: index, source (its name), pid (application.process.id)."""
    names = {}
    for line in pactl("list", "short", "sources").splitlines():
        fields = line.split("\t")
        if len(fields) > 1:
            names[fields[0]] = fields[1]
    streams = []
    for block in pactl("list", "source-outputs").split("Source Output #")[1:]:
        stream = {"index": int(block.split("\n", 1)[0])}
        for line in block.splitlines():
            line = line.strip()
            if line.startswith("Source:"):
                stream["source"] = names.get(line.split(":", 1)[1].strip())
            elif line.startswith("application.process.id = "):
                stream["pid"] = int(line.split("=", 1)[1].strip().strip('"'))
        streams.append(stream)
    return streams


def streamsOf(pid):
    """The sources that process records from, one entry per stream."""
    return [s["source"] for s in recordStreams() if s.get("pid") == pid]


def moduleOf(argument):
    """The index of the loaded module whose arguments contain that text."""
    for line in pactl("list", "short", "modules").splitlines():
        fields = line.split("\t")
        if len(fields) > 2 and argument in fields[2]:
            return int(fields[0])
    return None


class Pinger:
    """Measures how long a window's program leaves the window system waiting: sends it
    _NET_WM_PING every 50 ms from a thread of its own and keeps the longest time to an answer,
    counting a ping still unanswered as waiting since it was sent. Answers reach only a client
    that redirects the root window's children, so while it runs it is that client, a window
    manager that grants every request as asked. Only for a screen with no window manager."""

    def __init__(self, window):
        import threading
        from Xlib import display as xdisplay, protocol
        self.protocol, self.window = protocol, window
        self.connection = xdisplay.Display()
        self.root = self.connection.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.SubstructureRedirectMask)
        self.connection.sync()
        self.protocols = self.connection.intern_atom("WM_PROTOCOLS")
        self.ping = self.connection.intern_atom("_NET_WM_PING")
        self.sent = {}
        self.longest = 0.0
        self.answered = 0
        self.running = True
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        target = self.connection.create_resource_object("window", self.window)
        stamp = 1
        nextPing = 0.0
        while self.running:
            now = time.monotonic()
            if now >= nextPing:
                event = self.protocol.event.ClientMessage(window=target, client_type=self.protocols,
                                                          data=(32, [self.ping, stamp, self.window, 0, 0]))
                target.send_event(event, event_mask=0)
                self.connection.flush()
                self.sent[stamp] = now
                stamp += 1
                nextPing = now + 0.05
            while self.connection.pending_events():
                event = self.connection.next_event()
                if event.type == X.MapRequest:
                    event.window.map()
                elif event.type == X.ConfigureRequest:
                    fields = [(X.CWX, "x"), (X.CWY, "y"), (X.CWWidth, "width"), (X.CWHeight, "height"),
                              (X.CWBorderWidth, "border_width"), (X.CWSibling, "sibling"),
                              (X.CWStackMode, "stack_mode")]
                    event.window.configure(**{name: getattr(event, name) for bit, name in fields
                                              if event.value_mask & bit})
                elif event.type == X.ClientMessage and event.client_type == self.protocols:
                    answered = self.sent.pop(event.data[1][1], None)
                    if answered is not None:
                        self.longest = max(self.longest, time.monotonic() - answered)
                        self.answered += 1
            self.connection.flush()
            for sentAt in self.sent.values():
                self.longest = max(self.longest, time.monotonic() - sentAt)
            time.sleep(0.005)

    def stop(self):
        """The longest wait in seconds."""
        self.running = False
        self.thread.join()
        self.root.change_attributes(event_mask=0)
        self.connection.close()
        return self.longest
