"""Acceptance journeys: the real programs on their own virtual X display, driven by real mouse and
keyboard events (xdotool) and judged from outside.

One `Journey` per test: its own Xvfb (the display number comes back through -displayfd, so
parallel journeys never share a screen), a program folder laid out from the build, the device
simulator on ephemeral ports, the program started there. Controls are found by the id of their
window and their own id in the file the program writes when VG_GEOMETRY_DUMP is set
(common/ui/GeometryDump.h). Every process it starts is ended by its process id when the journey
ends, whatever happened. Screenshots go to <build>/shots/journey-<name>-<step>.png.

A journey runs bare, under openbox ("-wm"), under icewm with its taskbar ("-panel") or under
fluxbox with its toolbar ("-fluxbox"). Every control it clicks or points at through move_to
(click, type_into) must lie inside what the window manager gives its window and be under the
pointer when the button goes down (check_reachable).

Run with /usr/bin/python3 (PIL and the simulator's imports come from Debian).
"""
import contextlib
import ctypes
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from PIL import ImageGrab

from xservers import end_xvfb, start_xvfb

SCREEN_W, SCREEN_H = 1280, 1024
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEVSIM = os.path.join(SOURCE, "tools", "devsim", "devsim.py")


class JourneyFailed(AssertionError):
    pass


_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # Run in the child before exec: if the journey itself is killed (SIGKILL, where no clean-up
    # of ours runs), the kernel ends what it started too.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _terminated(signum, frame):
    # A journey ended from outside (ctest's time-out, Ctrl-C) still ends its processes in order.
    raise SystemExit(128 + signum)


class XServer:
    """The few Xlib calls the harness needs that no command-line tool answers exactly: where a
    window is on the screen, and which windows lie under the pointer."""

    _lib = None
    _handler = None

    @classmethod
    def lib(cls):
        if cls._lib is None:
            lib = ctypes.CDLL("libX11.so.6")
            ulong, p = ctypes.c_ulong, ctypes.POINTER
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            lib.XDefaultRootWindow.restype = ulong
            lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            lib.XQueryPointer.argtypes = [ctypes.c_void_p, ulong, p(ulong), p(ulong)] + [p(ctypes.c_int)] * 4 + \
                [p(ctypes.c_uint)]
            lib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ulong, ulong, ctypes.c_int, ctypes.c_int,
                                                  p(ctypes.c_int), p(ctypes.c_int), p(ulong)]
            lib.XInternAtom.restype = ulong
            lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.XSendEvent.argtypes = [ctypes.c_void_p, ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
            lib.XFlush.argtypes = [ctypes.c_void_p]
            lib.XQueryTree.argtypes = [ctypes.c_void_p, ulong, p(ulong), p(ulong), p(p(ulong)), p(ctypes.c_uint)]
            lib.XFree.argtypes = [ctypes.c_void_p]
            # A window that went away between two calls is an error Xlib would end the process
            # for: the call's result says enough.
            handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
            cls._handler = handler_type(lambda display, event: 0)
            lib.XSetErrorHandler.argtypes = [handler_type]
            lib.XSetErrorHandler(cls._handler)
            cls._lib = lib
        return cls._lib

    def __init__(self, display):
        self.x = self.lib()
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise JourneyFailed("cannot open X display " + display)
        self.root = self.x.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None

    def origin(self, window):
        """Where the window's top left corner is on the screen, or None when it is gone."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self.x.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                            ctypes.byref(child)):
            return None
        return x.value, y.value

    class _ClientMessage(ctypes.Structure):
        # XClientMessageEvent, padded to the size of an XEvent (24 longs), which XSendEvent copies.
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    def close_window(self, window):
        """Asks the window's program to close it (WM_DELETE_WINDOW), as a window manager's or a
        taskbar's Close does, without giving it the keyboard first."""
        protocols = self.x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event = self._ClientMessage(type=33, window=window, message_type=protocols, format=32)  # ClientMessage
        event.data[0] = self.x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.display)

    def _tree(self, window):
        """The window's parent and its children from the bottom of the stacking order up; None
        when the window is gone."""
        root, parent, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        children = ctypes.POINTER(ctypes.c_ulong)()
        if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return None
        listed = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        return parent.value, listed

    def stacked_above(self, window, others):
        """Which of the windows others the X server stacks above window: each is placed by the
        root's child that holds it (a window manager's frame), in the root's stacking order.
        This is what the screen shows; a window manager's own list of its clients' order
        (_NET_CLIENT_LIST_STACKING) is not always (icewm lists a full-screen window that stays
        on top above a later window that stays on top too, which it shows in front). None when
        window is gone."""
        def top_level(w):
            while True:
                tree = self._tree(w)
                if tree is None:
                    return None
                if tree[0] in (0, self.root):
                    return w
                w = tree[0]
        order = {w: i for i, w in enumerate(self._tree(self.root)[1])}
        mine = top_level(window)
        if mine not in order:
            return None
        return [o for o in others if order.get(top_level(o), -1) > order[mine]]

    def stay_on_top(self, window):
        """Asks the window manager to keep the window above ordinary windows (EWMH
        _NET_WM_STATE_ABOVE, added), as a window that stays on top asks for itself."""
        state = self.x.XInternAtom(self.display, b"_NET_WM_STATE", 0)
        event = self._ClientMessage(type=33, window=window, message_type=state, format=32)  # ClientMessage
        event.data[0] = 1  # add
        event.data[1] = self.x.XInternAtom(self.display, b"_NET_WM_STATE_ABOVE", 0)
        event.data[3] = 1  # from an application
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
        self.x.XSendEvent(self.display, self.root, 0, substructure, ctypes.byref(event))
        self.x.XFlush(self.display)

    def under_pointer(self):
        """The windows under the pointer, from the top-level one down to the deepest, which gets
        a click there."""
        path, window = [], self.root
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        ints = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        while self.x.XQueryPointer(self.display, window, ctypes.byref(root), ctypes.byref(child),
                                   *[ctypes.byref(i) for i in ints], ctypes.byref(mask)) and child.value:
            window = child.value
            path.append(window)
        return path


def wait_for(what, predicate, timeout=10.0, step=0.1):
    """Polls predicate until it returns something true; that value, or JourneyFailed."""
    until = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > until:
            raise JourneyFailed("timed out waiting for " + what)
        time.sleep(step)


class Devsim:
    """The device simulator on ephemeral ports of 127.0.0.1."""

    def __init__(self, journey, args):
        port_file = os.path.join(journey.dir, "devsim-ports.json")
        self.proc = journey.spawn([sys.executable, DEVSIM, "--port", "0", "--no-ftp", "--port-file", port_file] + args,
                                  "devsim")
        wait_for("the device simulator", lambda: os.path.exists(port_file) and os.path.getsize(port_file) > 0)
        self.http = json.load(open(port_file))["http"]

    def get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.http, path), timeout=10) as r:
            return r.read().decode("utf-8", "replace")

    def requests(self):
        """The request log, one "METHOD PATH?QUERY" a line."""
        return self.get("/devsim/logtext").splitlines()

    def fault(self, name, value):
        self.get("/devsim/fault?%s=%s" % (name, value))


# The window managers a journey runs under, by the suffix of its name: openbox (no panel),
# icewm with its taskbar at the bottom, which keeps a strip of the screen from other windows, and
# fluxbox with its toolbar at the bottom.
WINDOW_MANAGERS = {"-wm": "openbox", "-panel": "icewm", "-fluxbox": "fluxbox"}

# icewm's own settings for a journey (none from HOME): the taskbar at the bottom, always shown,
# without the monitors of mail, load, network and battery, which need what a test machine lacks.
ICEWM_PREFERENCES = """\
Theme="default/default.theme"
ShowTaskBar=1
TaskBarAtTop=0
TaskBarAutoHide=0
TaskBarShowMailboxStatus=0
TaskBarShowCPUStatus=0
TaskBarShowMEMStatus=0
TaskBarShowNetStatus=0
TaskBarShowAPMStatus=0
TaskBarEnableSystemTray=0
TaskBarShowTray=0
"""

# fluxbox's resource file for a journey (given with -rc; every file it names is in the journey's
# folder, none in HOME): its toolbar at the bottom across the screen, always shown and kept out
# of the work area, on a single workspace; no key bindings, no menu entries, no background
# command. The overlay's "unset" keeps fluxbox from calling its wallpaper script at all: with
# "none" it still runs "fbsetbg -z" at its start, which finds no wallpaper program here and opens
# an xmessage box over the middle of the screen, late on a loaded machine, above what a journey
# looks at.
FLUXBOX_INIT = """\
session.configVersion: 13
session.menuFile: {dir}/menu
session.keyFile: {dir}/keys
session.appsFile: {dir}/apps
session.slitlistFile: {dir}/slitlist
session.styleOverlay: {dir}/overlay
session.styleFile: /usr/share/fluxbox/styles/Squared_for_Debian
session.screen0.windowMenu: {dir}/windowmenu
session.screen0.rootCommand:
session.screen0.workspaces: 1
session.screen0.toolbar.visible: true
session.screen0.toolbar.placement: BottomCenter
session.screen0.toolbar.widthPercent: 100
session.screen0.toolbar.autoHide: false
session.screen0.toolbar.maxOver: false
session.screen0.toolbar.tools: workspacename, iconbar, clock
"""
FLUXBOX_FILES = {"menu": "[begin] (fluxbox)\n[end]\n", "windowmenu": "[begin]\n[close]\n[end]\n",
                 "keys": "", "apps": "", "slitlist": "", "overlay": "background: unset\n"}


class Journey:
    def __init__(self, name, build, window_manager=None):
        # The shots and folders of a run under a window manager carry its suffix: every run of
        # a journey may go on at the same time.
        suffix = next((s for s, wm in WINDOW_MANAGERS.items() if wm == window_manager), "")
        self.name = name + suffix
        self.window_manager = window_manager
        self.build = os.path.abspath(build)
        self.dir = os.path.join(self.build, "journeys", self.name)
        self.folder = os.path.join(self.dir, "program")
        self.shots = os.path.join(self.build, "shots")
        self.procs = []  # (name, Popen), ended in reverse order
        self.display = None
        self.x_server = None  # the harness's own connection to the display, once needed
        self.dump = os.path.join(self.dir, "geometry.json")
        self.messages_file = os.path.join(self.dir, "messages.txt")
        self.laid_out = []  # the program's files copied from the build (a quarter GB a run)
        self.step = 0
        self.started = time.monotonic()

    # --- life cycle ---------------------------------------------------------------------------

    def __enter__(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        for sub in ("home", "runtime", "config"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        os.makedirs(self.shots, exist_ok=True)
        # The shots of an earlier run go (a "failed" one would stay beside this run's).
        earlier = re.compile(r"journey-%s-\d\d-" % re.escape(self.name))
        for entry in os.listdir(self.shots):
            if earlier.match(entry):
                os.unlink(os.path.join(self.shots, entry))
        try:
            self.start_display()
            if self.window_manager:
                self.start_window_manager()
        except BaseException:
            self.end_all()
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            try:
                self.shot("failed")
            except Exception:
                pass
        # The programs end first: a sanitizer reports leaks only when its process ends.
        self.end_all()
        reports = self.sanitizer_reports()
        if kind is not None or reports:
            for log in ("program.log", "messages.txt"):
                path = os.path.join(self.dir, log)
                if os.path.exists(path):
                    sys.stderr.write("--- %s\n%s\n" % (log, open(path, errors="replace").read()[-4000:]))
        if reports:
            sys.stderr.write("--- sanitizer reports\n%s\n" % reports)
            if kind is None:
                raise JourneyFailed("the sanitizers reported faults (above)")
        if kind is None:
            # A run that passed keeps its logs, settings and databases but not its copy of the
            # programs: some seventy runs would otherwise hold tens of GB of the same files.
            for copy in self.laid_out:
                try:
                    os.unlink(copy)
                except OSError:
                    pass
        return False

    def end_all(self):
        if self.x_server is not None:
            self.x_server.close()  # before the X server ends
            self.x_server = None
        for name, proc in reversed(self.procs):
            if name == "xvfb":
                end_xvfb(proc)
            else:
                self.end(proc)

    def log_tail(self, name, lines=20):
        """The last lines of a process's log in the journey's folder."""
        try:
            with open(os.path.join(self.dir, name + ".log"), "rb") as f:
                return b"\n".join(f.read().splitlines()[-lines:]).decode(errors="replace")
        except OSError:
            return "(no log)"

    def spawn(self, argv, name, env=None, cwd=None):
        out = open(os.path.join(self.dir, name + ".log"), "ab")
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd,
                                stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        out.close()
        self.procs.append((name, proc))
        return proc

    @staticmethod
    def end(proc, grace=10.0):
        """Ends one process by its id: SIGTERM, then SIGKILL after the grace time."""
        if proc.poll() is not None:
            return proc.returncode
        try:
            proc.send_signal(signal.SIGTERM)
            return proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            return proc.wait()

    def start_display(self):
        try:
            _, self.display = start_xvfb(os.path.join(self.dir, "xvfb.log"),
                                         lambda proc: self.procs.append(("xvfb", proc)),
                                         preexec_fn=_die_with_parent, width=SCREEN_W, height=SCREEN_H)
        except RuntimeError as e:
            raise JourneyFailed(str(e))

    def start_window_manager(self):
        """The window manager on the journey's display; waits until it manages the screen (it
        sets _NET_SUPPORTING_WM_CHECK on the root window once it has taken it over) and, for
        icewm, until the taskbar's strip is kept out of the work area."""
        env = {"DISPLAY": self.display, "HOME": os.path.join(self.dir, "home"),
               "XDG_CONFIG_HOME": os.path.join(self.dir, "config"), "PATH": os.environ.get("PATH", "")}
        if self.window_manager == "icewm":
            settings = os.path.join(self.dir, "icewm")
            os.makedirs(settings)
            preferences = os.path.join(settings, "preferences")
            open(preferences, "w").write(ICEWM_PREFERENCES)
            env["ICEWM_PRIVCFG"] = settings
            argv = ["icewm", "--config=" + preferences]
        elif self.window_manager == "fluxbox":
            settings = os.path.join(self.dir, "fluxbox")
            os.makedirs(settings)
            for name, text in FLUXBOX_FILES.items():
                open(os.path.join(settings, name), "w").write(text)
            init = os.path.join(settings, "init")
            open(init, "w").write(FLUXBOX_INIT.format(dir=settings))
            # Without a ~/.fluxbox folder fluxbox takes itself for a first start and writes its
            # default settings over the resource file it is given.
            os.makedirs(os.path.join(env["HOME"], ".fluxbox"))
            argv = ["fluxbox", "-rc", init]
        else:
            argv = ["openbox", "--sm-disable"]
        manager = [self.spawn(argv, self.window_manager, env=env)]
        restarts = [0]

        def managing():
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
            if "window id" in r.stdout:
                return True
            # A window manager that ended before it took the screen over (seen once on a loaded
            # machine) is started again, once; its log says why.
            if manager[0].poll() is not None:
                if restarts[0] >= 1:
                    raise JourneyFailed("%s ended (%s) before it managed the screen:\n%s" % (
                        self.window_manager, manager[0].returncode, self.log_tail(self.window_manager)))
                print("%s ended (%s) before it managed the screen; started again" % (
                    self.window_manager, manager[0].returncode), flush=True)
                restarts[0] += 1
                manager[0] = self.spawn(argv, self.window_manager, env=env)
            return False
        try:
            wait_for(self.window_manager + " to manage the screen", managing, timeout=60)
        except JourneyFailed as e:
            raise JourneyFailed("%s\n%s log:\n%s" % (e, self.window_manager, self.log_tail(self.window_manager)))
        if self.window_manager in ("icewm", "fluxbox"):
            wait_for("%s to keep its %s out of the work area" % (
                self.window_manager, "taskbar" if self.window_manager == "icewm" else "toolbar"),
                     lambda: self.work_area()[3] < SCREEN_H, timeout=60)

    # --- the sanitizers -------------------------------------------------------------------------

    def sanitizer_environment(self):
        """Where a program of a sanitizer build writes its reports (nothing in other builds)."""
        base = os.path.join(self.dir, "sanitizer")
        env = {}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            options = [o for o in os.environ.get(name, "").split(":") if o and not o.startswith("log_path=")]
            env[name] = ":".join(options + ["log_path=" + base])
        env["UBSAN_OPTIONS"] += ":print_stacktrace=1"
        return env

    def sanitizer_reports(self):
        """The reports the sanitizers wrote during the journey (files sanitizer.<pid>); a file
        that only lists the suppressions used is no report."""
        text = ""
        for entry in sorted(os.listdir(self.dir)):
            if entry.startswith("sanitizer."):
                report = open(os.path.join(self.dir, entry), errors="replace").read()
                if any(mark in report for mark in ("ERROR: ", "runtime error:", "SUMMARY: ")):
                    text += "--- %s\n%s\n" % (entry, report[-8000:])
        return text

    # --- the program folder -------------------------------------------------------------------

    def lay_out(self):
        """The program folder as the installation has it: executables, "*.dll", "Devices/"."""
        binary = os.path.join(self.build, "bin")
        os.makedirs(os.path.join(self.folder, "Devices"))
        for sub in ("", "Devices"):
            for entry in os.listdir(os.path.join(binary, sub)):
                source = os.path.join(binary, sub, entry)
                if os.path.isfile(source):
                    copy = os.path.join(self.folder, sub, entry)
                    shutil.copy2(source, copy)
                    self.laid_out.append(copy)
        return self.folder

    def configure_camera(self, devsim, general=None, device=None):
        """One simulated camera in the first tile, recorded all week (tools/democonfig); then
        extra keys for [General] and for the device's section."""
        database = os.path.join(self.folder, "db") + "/"
        subprocess.run([os.path.join(self.build, "tools", "vg_demo_config"), self.folder + "/", "127.0.0.1",
                        str(devsim.http), database, "11"], check=True, stdout=subprocess.DEVNULL)
        self.edit_ini({"General": general or {}, "00408C5D1A01": device or {}})
        return database

    def edit_ini(self, sections, name="Vigilor2.ini"):
        """Sets keys of an ini file of the program folder: {section: {key: value}}."""
        path = os.path.join(self.folder, name)
        lines = open(path, newline="").read().split("\r\n") if os.path.exists(path) else []
        for section, keys in sections.items():
            for key, value in keys.items():
                header = "[%s]" % section
                if header not in lines:
                    lines += [header]
                start = lines.index(header) + 1
                end = next((i for i in range(start, len(lines)) if lines[i].startswith("[")), len(lines))
                at = next((i for i in range(start, end) if lines[i].split("=")[0].strip() == key), None)
                if at is None:
                    lines.insert(start, "%s=%s" % (key, value))
                else:
                    lines[at] = "%s=%s" % (key, value)
        open(path, "w", newline="").write("\r\n".join(lines))

    # --- the program --------------------------------------------------------------------------

    def environment(self, extra=None):
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb", "VIRERED_DPI": "96",
            "HOME": os.path.join(self.dir, "home"), "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"), "VG_GEOMETRY_DUMP": self.dump,
            "VG_MESSAGE_LOG": self.messages_file,
        })
        env.update(self.sanitizer_environment())
        env.pop("XAUTHORITY", None)
        env.update(extra or {})
        return env

    def run(self, program, env=None, read_only=()):
        """Starts <program folder>/<program>; returns its Popen. The folders in read_only are
        read-only to the program (as on a read-only medium or a folder the user may not write)."""
        view = self.read_only_view(read_only) if read_only else []
        if view is None:
            raise JourneyFailed("%s cannot be made read-only to the program here: it runs as a user who writes "
                                "anywhere and may not have a mount namespace of its own" % ", ".join(read_only))
        return self.spawn(view + [os.path.join(self.folder, program)], "program", env=self.environment(env),
                          cwd=self.folder)

    @staticmethod
    def read_only_view(folders):
        """What the program's command line starts with so that it cannot write into folders;
        None when that cannot be had here. A folder's mode keeps out every user but one who
        writes anyway (root): that program runs in a mount namespace of its own where each folder
        is bound onto itself read-only (unshare execs the program, so its process id stays the
        one the journey ends). A container may refuse the namespace (no CAP_SYS_ADMIN)."""
        for folder in folders:
            os.chmod(folder, 0o555)
        if not any(os.access(folder, os.W_OK) for folder in folders):
            return []
        mounts = ["mount --bind {0} {0} && mount -o remount,bind,ro {0}".format(shlex.quote(f)) for f in folders]
        view = ["unshare", "--mount", "--propagation", "private", "sh", "-c", " && ".join(mounts) + ' && exec "$@"',
                "sh"]
        tried = subprocess.run(view + ["true"], stdin=subprocess.DEVNULL, capture_output=True)
        return view if tried.returncode == 0 else None

    # --- looking --------------------------------------------------------------------------------

    def x(self):
        """The harness's own connection to the journey's X server (closed by end_all)."""
        if self.x_server is None:
            self.x_server = XServer(self.display)
        return self.x_server

    def screen(self):
        """The program's last look at its windows (empty before the first), each window and its
        controls where the X server has them: under some window managers (icewm) the toolkit's
        idea of where its framed window lies is a few pixels off, and a click goes by the real
        place."""
        try:
            look = json.load(open(self.dump))
        except (OSError, ValueError):
            return {"time": 0, "windows": [], "controls": []}
        shift = {}
        for w in look["windows"]:
            real = self.x().origin(w["xid"]) if w.get("xid") else None
            if real and real != (w["x"], w["y"]):
                shift[w["id"]] = (real[0] - w["x"], real[1] - w["y"])
                w["x"], w["y"] = real
        for c in look["controls"]:
            dx, dy = shift.get(c["window"], (0, 0))
            c["x"] += dx
            c["y"] += dy
        return look

    def control(self, window, control, timeout=15.0):
        """The control's entry (x, y, w, h, enabled, checked, text) once it is visible."""
        window, control = str(window), str(control)

        def find():
            for c in self.screen()["controls"]:
                if c["window"] == window and c["id"] == control:
                    return c
            return None
        return wait_for("control %s of window %s" % (control, window), find, timeout)

    def window(self, window, timeout=15.0):
        window = str(window)
        return wait_for("window %s" % window,
                        lambda: next((w for w in self.screen()["windows"] if w["id"] == window), None), timeout)

    def window_gone(self, window, timeout=15.0):
        window = str(window)
        wait_for("window %s to close" % window,
                 lambda: all(w["id"] != window for w in self.screen()["windows"]) and self.screen()["time"], timeout)

    def x_windows(self, title):
        """Ids of the X windows that are mapped and carry this title (xdotool search)."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=self.environment(),
                           capture_output=True, text=True)
        return r.stdout.split()

    def x_geometry(self, title):
        """(x, y, width, height) of the mapped X window with this title, on the screen."""
        ids = wait_for("an X window titled %r" % title, lambda: self.x_windows(title), timeout=10)
        r = subprocess.run(["xdotool", "getwindowgeometry", ids[0]], env=self.environment(), capture_output=True,
                           text=True, check=True)
        words = r.stdout.replace(",", " ").replace("x", " ").split()
        at = words.index("Position:")
        size = words.index("Geometry:")
        return int(words[at + 1]), int(words[at + 2]), int(words[size + 1]), int(words[size + 2])

    def work_area(self):
        """(x, y, width, height) the window manager leaves to windows (_NET_WORKAREA of the
        current desktop); the whole screen where none is set (a bare X server)."""
        r = subprocess.run(["xprop", "-root", "-notype", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP"],
                           env=self.environment(), capture_output=True, text=True)
        values = {}
        for line in r.stdout.splitlines():
            key, _, rest = line.partition("=")
            if rest:
                values[key.strip()] = [int(v) for v in rest.replace(",", " ").split() if v.isdigit()]
        area = values.get("_NET_WORKAREA", [])
        desktop = (values.get("_NET_CURRENT_DESKTOP") or [0])[0]
        if len(area) < 4 * (desktop + 1):
            return (0, 0, SCREEN_W, SCREEN_H)
        return tuple(area[4 * desktop:4 * desktop + 4])

    def full_screen(self, xid):
        """Whether the window manager shows this X window full-screen (_NET_WM_STATE)."""
        r = subprocess.run(["xprop", "-id", str(xid), "_NET_WM_STATE"], env=self.environment(),
                           capture_output=True, text=True)
        return "_NET_WM_STATE_FULLSCREEN" in r.stdout

    def check_reachable(self, control, x, y):
        """With the pointer at (x, y) on the control: the control lies inside what the window
        manager gives its window (the work area, or the whole screen to a full-screen window)
        and the pointer is over that window, not over a panel or another window."""
        window = next((w for w in self.screen()["windows"] if w["id"] == control["window"]), None)
        if window is None or not window.get("xid"):
            raise JourneyFailed("window %s of control %s is not on the screen" % (control["window"], control["id"]))
        if self.full_screen(window["xid"]):
            area, what = (0, 0, SCREEN_W, SCREEN_H), "screen"
        else:
            area, what = self.work_area(), "work area"
        ax, ay, aw, ah = area
        cx, cy, cw, ch = control["x"], control["y"], control["w"], control["h"]
        if cx < ax or cy < ay or cx + cw > ax + aw or cy + ch > ay + ah:
            raise JourneyFailed("control %s of window %s at %d,%d %dx%d lies outside the %s %d,%d %dx%d" %
                                (control["id"], control["window"], cx, cy, cw, ch, what, ax, ay, aw, ah))
        under = self.x().under_pointer()
        if window["xid"] not in under:
            raise JourneyFailed("a click at %d,%d on control %s of window %s lands on X window 0x%x, not in "
                                "its window 0x%x" % (x, y, control["id"], control["window"], under[-1] if under else 0,
                                                      window["xid"]))

    def x_stacking(self):
        """The X windows from the bottom up: the window manager's list of its clients, or on a
        bare server the root window's children (xwininfo lists them from the top down)."""
        if self.window_manager:
            out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.environment(),
                                 capture_output=True, text=True).stdout
            return [int(w, 16) for w in out.split("#", 1)[1].replace(",", " ").split()] if "#" in out else []
        out = subprocess.run(["xwininfo", "-root", "-children"], env=self.environment(), capture_output=True,
                             text=True).stdout
        return [int(line.split()[0], 16) for line in out.splitlines() if line.strip().startswith("0x")][::-1]

    def x_focus(self):
        """The X window with the keyboard (xdotool getwindowfocus); 0 when none."""
        r = subprocess.run(["xdotool", "getwindowfocus"], env=self.environment(), capture_output=True, text=True)
        return int(r.stdout.strip()) if r.stdout.strip().isdigit() else 0

    def in_front_with_keyboard(self, window, below=None, timeout=10.0, hold=1.0):
        """The window (an id of the program's) is the top of the program's shown windows in the
        X stacking order, above below when given, and its X window has the keyboard: what the
        operator sees in front is what his keys reach. Looked at from outside (the X server and
        the window manager), not by the program's own idea of its active window. It must stay
        so for hold seconds: a window manager may hand the keyboard on a moment after a window
        closed."""
        window = str(window)

        def look():
            shown = {int(w["xid"]): w["id"] for w in self.screen()["windows"] if w.get("xid")}
            return [shown[x] for x in self.x_stacking() if x in shown], shown.get(self.x_focus())
        until = time.monotonic() + timeout
        since = None
        while True:
            order, focused = look()
            if order[-1:] == [window] and (below is None or str(below) in order) and focused == window:
                since = since or time.monotonic()
                if time.monotonic() - since >= hold:
                    return
            else:
                since = None
            if time.monotonic() > until:
                raise JourneyFailed("%s is not in front with the keyboard: the program's windows from the bottom up "
                                    "%s, the keyboard with %s" % (window, order, focused))
            time.sleep(0.2)

    def other_program(self, in_front_of=()):
        """Another program's window (xmessage) that the operator turned to: it is mapped, given
        the keyboard (as a click on it does under a window manager) and stacked above the
        program's windows in_front_of (ids; a window manager may keep a modal dialog above
        it); returns its X window. It stays on top, as the full-screen browse window does: an
        ordinary window could never come in front of that one under a window manager."""
        title = "other-program-%d" % os.getpid()
        self.spawn(["xmessage", "-title", title, "-geometry", "+40+40", "another program"], "xmessage",
                   env=self.environment())
        xid = int(wait_for("the other program's window", lambda: self.x_windows(title), timeout=15)[0])
        if self.window_manager:
            wait_for("the window manager to take the other program's window", lambda: xid in self.x_stacking(),
                     timeout=10)
            self.x().stay_on_top(xid)
        self.xdotool("windowactivate" if self.window_manager else "windowfocus", xid)
        wait_for("the other program to have the keyboard", lambda: self.x_focus() == xid, timeout=10)
        in_front_of = [str(w) for w in in_front_of]

        def in_front():
            above = self.program_windows_above(xid)
            return above is not None and not set(in_front_of) & set(above)
        wait_for("the other program to be in front of %s" % in_front_of, in_front, timeout=10)
        return xid

    def program_windows_above(self, xid):
        """The ids of the program's windows that the screen shows above the X window (None: it
        is gone)."""
        shown = {int(w["xid"]): w["id"] for w in self.screen()["windows"] if w.get("xid")}
        above = self.x().stacked_above(xid, list(shown))
        return None if above is None else [shown[w] for w in above]

    def keeps_keyboard(self, xid, hold=1.5):
        """The X window (another program's) keeps the keyboard for hold seconds on end, and stays
        above every window the program shows (in the X stacking order)."""
        until = time.monotonic() + hold
        while time.monotonic() < until:
            focused = self.x_focus()
            if focused != xid:
                shown = {int(w["xid"]): w["id"] for w in self.screen()["windows"] if w.get("xid")}
                raise JourneyFailed("the keyboard went from 0x%x to %s" % (xid, shown.get(focused, hex(focused))))
            above = self.program_windows_above(xid)
            if above is None or above:
                raise JourneyFailed("the other program's window 0x%x is not in front: the program's windows %s are "
                                    "above it" % (xid, above if above is not None else "(it is not stacked at all)"))
            time.sleep(0.1)

    @staticmethod
    @contextlib.contextmanager
    def held(proc):
        """Stops the process (SIGSTOP) for the block's duration, as a program busy with work that
        reads no input meanwhile: what the X server sends it waits, in order, until it goes on
        (SIGCONT, also when the block fails)."""
        proc.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            proc.send_signal(signal.SIGCONT)

    @contextlib.contextmanager
    def cpu_load(self, seconds):
        """Every processor busy (two spinning processes each) for the block, at most seconds: a
        loaded machine, where the X server and the program run late. The block starts once every
        spinner spins; the spinners end by themselves at the time and are ended with the block."""
        spin = ("import sys, time\nend = time.monotonic() + float(sys.argv[1])\nopen(sys.argv[2], 'w').close()\n"
                "while time.monotonic() < end: pass\n")
        started = tempfile.mkdtemp(prefix="cpu-load-", dir=self.dir)
        count = 2 * (os.cpu_count() or 1)
        spinners = [self.spawn(["/usr/bin/python3", "-c", spin, str(seconds), os.path.join(started, str(i))],
                               "cpu-load") for i in range(count)]
        try:
            wait_for("the spinners to spin", lambda: len(os.listdir(started)) == count, timeout=10)
            yield
        finally:
            for proc in spinners:
                self.end(proc)

    def alive_since(self, moment):
        """Whether the program's window thread looked at its windows after moment (epoch seconds)."""
        return self.screen()["time"] / 1000.0 > moment

    def messages(self):
        """String ids of the message boxes the program showed (answered by the message log)."""
        if not os.path.exists(self.messages_file):
            return []
        return [int(l.split("\t")[0]) for l in open(self.messages_file, errors="replace") if l[:1].isdigit()]

    def daily_log(self):
        """Every line of the program's daily logs (in the program folder, where LogPath points)."""
        text = ""
        for entry in sorted(os.listdir(self.folder)):
            if entry.endswith("_log.txt"):
                text += open(os.path.join(self.folder, entry), errors="replace").read()
        return text

    def shot(self, label):
        """A screenshot of the whole display (PIL's X11 grab) to <build>/shots/journey-<name>-<nn>-<label>.png."""
        self.step += 1
        path = os.path.join(self.shots, "journey-%s-%02d-%s.png" % (self.name, self.step, label))
        ImageGrab.grab(xdisplay=self.display).save(path)
        print("%6.1f s  %s" % (time.monotonic() - self.started, os.path.basename(path)), flush=True)
        return path

    # --- acting ---------------------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.environment(), check=True, timeout=20)

    def settled(self, window, control, timeout=10.0):
        """The control's entry once it stands still: a window manager places (and frames) a new
        window after it is shown, and the program learns its place a moment later."""
        place = lambda c: (c["x"], c["y"], c["w"], c["h"])
        last = [None, 0]

        def still():
            c = self.control(window, control)
            moment = self.screen()["time"]
            if last[0] == place(c) and moment - last[1] >= 300:
                return c
            if last[0] != place(c):
                last[0], last[1] = place(c), moment
            return None
        return wait_for("control %s of window %s to stand still" % (control, window), still, timeout, step=0.1)

    def move_to(self, window, control, dx=None, dy=None):
        """Moves the mouse onto the control (its centre, or dx, dy from its top left corner)
        once it stands still, and checks that a click there reaches it (check_reachable)."""
        c = self.settled(window, control)
        x = c["x"] + (c["w"] // 2 if dx is None else dx)
        y = c["y"] + (c["h"] // 2 if dy is None else dy)
        self.xdotool("mousemove", x, y)
        self.check_reachable(c, x, y)
        return c

    def click(self, window, control, button=1, enabled=True, dx=None, dy=None):
        """Moves the mouse onto the control and clicks it (waits until it is enabled); dx, dy
        as in move_to."""
        if enabled:
            wait_for("control %s of window %s to be enabled" % (control, window),
                     lambda: self.control(window, control)["enabled"], 15)
        c = self.control(window, control)
        # A check box or radio button takes clicks on its box and text only, not on the rest of
        # its width: click its box.
        if dx is None and "checked" in c:
            dx = 8
        self.move_to(window, control, dx=dx, dy=dy)
        time.sleep(0.1)
        self.xdotool("click", button)
        time.sleep(0.3)

    def type_into(self, window, control, text):
        """Clicks into an edit box, selects what it holds and types text over it."""
        self.click(window, control)
        self.key("ctrl+a")
        self.xdotool("type", "--delay", "20", text)
        time.sleep(0.2)

    def key(self, *keys):
        """Presses keys (xdotool names: Escape, Return, b, ...) on the window that has the focus."""
        self.xdotool("key", *keys)
        time.sleep(0.3)

    def answer_box(self, window, control, box, key="Escape"):
        """Clicks the control, whose box opens in front of window with the keyboard; the key
        answers it, and window has the keyboard back (with the clicked control's focus)."""
        self.click(window, control)
        self.window(box)
        self.in_front_with_keyboard(box, window)
        self.key(key)
        self.window_gone(box)
        self.in_front_with_keyboard(window)

    def hold_key(self, key, seconds, watch=None, after=1.0):
        """Holds key down for seconds (xdotool keydown, keyup), which the X server repeats
        meanwhile as a keyboard does, and waits after seconds more. With watch (a window id of
        the program's): the X windows the program showed with that id during the hold and after
        it, in the order first seen (looked at every 50 ms in the program's dumps, which come
        every 200 ms: a window open for less may go unseen)."""
        seen = []

        def look():
            for w in self.screen()["windows"] if watch is not None else ():
                if w["id"] == str(watch) and w.get("xid") and w["xid"] not in seen:
                    seen.append(w["xid"])

        def look_until(moment):
            while time.monotonic() < moment:
                look()
                time.sleep(0.05)
        self.xdotool("keydown", key)
        try:
            look_until(time.monotonic() + seconds)
        finally:
            self.xdotool("keyup", key)
        look_until(time.monotonic() + after)
        return seen


def main(journeys):
    """Command line of a journeys file: <journey name>[-wm|-panel|-fluxbox] <build folder>; "-wm"
    runs the journey under openbox, "-panel" under icewm with its taskbar, "-fluxbox" under
    fluxbox with its toolbar."""
    name = sys.argv[1] if len(sys.argv) == 3 else ""
    window_manager = None
    for suffix, wm in WINDOW_MANAGERS.items():
        if name.endswith(suffix):
            name, window_manager = name[:-len(suffix)], wm
    if len(sys.argv) != 3 or name not in journeys:
        sys.stderr.write("usage: %s <%s>[%s] <build folder>\n" % (sys.argv[0], "|".join(journeys),
                                                                 "|".join(WINDOW_MANAGERS)))
        return 2
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, _terminated)
    started = time.monotonic()
    with Journey(name, sys.argv[2], window_manager) as journey:
        journeys[name](journey)
    print("journey %s passed in %.1f s" % (journey.name, time.monotonic() - started))
    return 0
