"""CPU per stored frame of the recorder as users run it, beside the motion daemon and the
tight-loop decode of the same pictures, in one run.

What runs:
  camera    camera_stream.py, a process of its own per picture size: 600 distinct pre-encoded
            testsrc2 JPEGs (ffmpeg, made once into <build>/bench-data), paced at 10 a second per
            connection, on 127.0.0.1
  recorder  Virered from a program folder laid out as the journeys do, with the Kivo5811 driver
            (1 camera) or the Kivo5810 driver (4 cameras of one device), every frame recorded,
            on Xvfb (-displayfd) through the xcb platform under openbox; "live" with the window
            shown, "minimised" after openbox iconified it (xdotool windowminimize)
  motion    the motion daemon (when installed) on the same stream: netcam URL, picture_output on,
            threshold 1 so that every frame is kept, its target dir in the work folder
  decode    bench_decode_floor: TurboJPEG in a tight loop over the same pictures

Each figure is the whole process's CPU (utime + stime of /proc/<pid>/stat) over a window after
a warm-up, divided by the images stored in that window (rows added to the cameras' databases;
picture files the daemon wrote); the decode is its thread's CPU per picture. Every case runs
--repeats times, the repetitions interleaved (all cases once, then again); the table shows medians
and the ratios the targets are set on:
  live / motion       at most 0.5
  minimised / decode  at most 1.5
"""
import argparse
import glob
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "journeys"))
from xservers import end_xvfb, start_xvfb  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
TICK = os.sysconf("SC_CLK_TCK")
PICTURES = 600
FPS = 10
TITLE = "Kivo Camera Recorder"


def log(text):
    print(text, file=sys.stderr, flush=True)


def wait_for(what, predicate, timeout=20.0, step=0.1):
    until = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > until:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(step)


def cpu_seconds(pid):
    """utime + stime of the whole process (every thread, living or ended)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Processes:
    """What the bench started, ended by process id in reverse order."""

    def __init__(self, work):
        self.work = work
        self.procs = []
        self.x_servers = []  # ended under the X servers' lock

    def spawn(self, argv, name, **kw):
        out = open(os.path.join(self.work, name + ".log"), "ab")
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kw)
        out.close()
        self.procs.append(proc)
        return proc

    def end(self, proc, grace=10.0):
        # Listed until it has ended: a signal that interrupts the wait here still leaves it to
        # end_all.
        if proc in self.x_servers:
            end_xvfb(proc, grace)
        elif proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self.procs:
            self.procs.remove(proc)

    def end_all(self):
        for proc in reversed(list(self.procs)):
            self.end(proc)


def make_pictures(build, w, h):
    folder = os.path.join(build, "bench-data", "recorder", "%dx%d" % (w, h))
    if len(glob.glob(os.path.join(folder, "*.jpg"))) == PICTURES:
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    log("making %d pictures of %dx%d" % (PICTURES, w, h))
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=%d" % (w, h, FPS),
                    "-frames:v", str(PICTURES), "-q:v", "5", os.path.join(folder, "%04d.jpg")], check=True)
    return folder


def start_display(procs, work):
    def started(proc):
        procs.procs.append(proc)
        procs.x_servers.append(proc)
    return start_xvfb(os.path.join(work, "xvfb.log"), started)[1]


class Bench:
    def __init__(self, args, name="recorder"):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = os.path.join(self.build, "bench-work", name)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.procs = Processes(self.work)
        self.display = None
        self.streams = {}
        self.env = None
        self.motion = shutil.which("motion") or (os.path.exists("/usr/bin/motion") and "/usr/bin/motion")

    # --- set-up ---------------------------------------------------------------------------------

    def start(self, sizes):
        self.display = start_display(self.procs, self.work)
        for sub in ("home", "runtime", "config"):
            os.makedirs(os.path.join(self.work, sub), mode=0o700)
        self.env = dict(os.environ)
        self.env.update({"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb", "VIRERED_DPI": "96",
                         "HOME": os.path.join(self.work, "home"),
                         "XDG_RUNTIME_DIR": os.path.join(self.work, "runtime"),
                         "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
                         "VG_MESSAGE_LOG": os.path.join(self.work, "messages.txt")})
        self.env.pop("XAUTHORITY", None)
        self.procs.spawn(["openbox", "--sm-disable"], "openbox", env=self.env)
        wait_for("openbox", lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                                   capture_output=True, text=True).stdout.find("window id") >= 0)
        for w, h in sizes:
            folder = make_pictures(self.build, w, h)
            port_file = os.path.join(self.work, "stream-%dx%d.port" % (w, h))
            self.procs.spawn(["/usr/bin/python3", os.path.join(HERE, "camera_stream.py"), "--folder", folder,
                              "--fps", str(FPS), "--port-file", port_file], "stream-%dx%d" % (w, h))
            wait_for("the camera stream", lambda: os.path.exists(port_file))
            self.streams[(w, h)] = (folder, int(open(port_file).read()))
        self.folder = os.path.join(self.work, "program")
        binary = os.path.join(self.build, "bin")
        os.makedirs(os.path.join(self.folder, "Devices"))
        for sub in ("", "Devices"):
            for entry in os.listdir(os.path.join(binary, sub)):
                source = os.path.join(binary, sub, entry)
                if os.path.isfile(source):
                    shutil.copy2(source, os.path.join(self.folder, sub, entry))

    # --- the figures ----------------------------------------------------------------------------

    def window(self, pid, stored, seconds):
        """(ms CPU per stored frame, frames) of pid over seconds."""
        cpu0, n0 = cpu_seconds(pid), stored()
        time.sleep(seconds)
        cpu1, n1 = cpu_seconds(pid), stored()
        frames = n1 - n0
        return ((cpu1 - cpu0) * 1000.0 / frames if frames > 0 else float("nan")), frames

    def decode(self, size):
        folder = self.streams[size][0]
        out = subprocess.run([os.path.join(self.build, "bench-tools", "bench_decode_floor"), folder, "2"],
                             check=True, capture_output=True, text=True).stdout.split()
        return float(out[0])

    def recorder(self, size, cameras, seconds):
        """(live, minimised) figures of one recorder run: (ms, frames) each."""
        port = self.streams[size][1]
        for name in ("Vigilor2.ini", "Regions.ini", "Events.ini"):
            if os.path.exists(os.path.join(self.folder, name)):
                os.remove(os.path.join(self.folder, name))
        database = os.path.join(self.work, "db")
        shutil.rmtree(database, ignore_errors=True)
        for entry in glob.glob(os.path.join(self.folder, "*_log.txt")):
            os.remove(entry)
        subprocess.run([os.path.join(self.build, "tools", "vg_demo_config"), self.folder + "/", "127.0.0.1",
                        str(port), database + "/", "11" if cameras == 1 else "8", str(cameras), str(FPS)],
                       check=True, stdout=subprocess.DEVNULL)
        proc = self.procs.spawn([os.path.join(self.folder, "Virered")], "virered", env=self.env, cwd=self.folder)

        def stored():
            total = 0
            for index in glob.glob(os.path.join(database, "**", "*.pqz"), recursive=True):
                try:
                    con = sqlite3.connect("file:%s?mode=ro" % index, uri=True, timeout=5)
                    total += con.execute("SELECT count(*) FROM images").fetchone()[0]
                    con.close()
                except sqlite3.Error:
                    pass
            return total

        def databases():
            if proc.poll() is not None:
                raise RuntimeError("Virered ended early (see %s/virered.log)" % self.work)
            return len(glob.glob(os.path.join(database, "**", "*.pqz"), recursive=True)) >= cameras and stored() > 0
        try:
            wait_for("the recorder's first stored frames", databases, timeout=30)
            time.sleep(self.args.warmup)
            live = self.window(proc.pid, stored, seconds)
            windows = wait_for("the recorder's window", lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", TITLE], env=self.env, capture_output=True,
                text=True).stdout.split())
            for window in windows:
                subprocess.run(["xdotool", "windowminimize", window], env=self.env, check=True)
            wait_for("the window to be iconified", lambda: all("_NET_WM_STATE_HIDDEN" in subprocess.run(
                ["xprop", "-id", w, "_NET_WM_STATE"], env=self.env, capture_output=True, text=True).stdout
                for w in windows))
            time.sleep(self.args.warmup)
            minimised = self.window(proc.pid, stored, seconds)
        finally:
            self.procs.end(proc)
        return live, minimised

    def motion_daemon(self, size, cameras, seconds):
        if not self.motion:
            return float("nan"), 0
        w, h = size
        port = self.streams[size][1]
        folder = os.path.join(self.work, "motion")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        main = os.path.join(folder, "motion.conf")
        lines = ["daemon off", "setup_mode off", "log_level 4", "log_file %s/motion.log" % folder,
                 "pid_file %s/motion.pid" % folder, "width %d" % w, "height %d" % h, "framerate %d" % FPS,
                 "threshold 1", "picture_output on", "picture_type jpeg", "movie_output off", "stream_port 0",
                 "webcontrol_port 0", "snapshot_interval 0"]
        for n in range(1, cameras + 1):
            conf = os.path.join(folder, "camera%d.conf" % n)
            with open(conf, "w") as f:
                f.write("camera_id %d\nnetcam_url http://127.0.0.1:%d/kivo-cgi/mjpg/video.cgi?camera=%d\n"
                        "target_dir %s/pictures%d\n" % (n, port, n, folder, n))
            os.makedirs(os.path.join(folder, "pictures%d" % n))
            lines.append("camera %s" % conf)
        with open(main, "w") as f:
            f.write("\n".join(lines) + "\n")

        def stored():
            return sum(len(files) for _, _, files in os.walk(folder) if _ != folder)
        proc = self.procs.spawn([self.motion, "-n", "-c", main], "motion")
        try:
            wait_for("the motion daemon's first pictures", lambda: proc.poll() is None and stored() > cameras * 5,
                     timeout=30)
            time.sleep(self.args.warmup)
            return self.window(proc.pid, stored, seconds)
        finally:
            self.procs.end(proc)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--seconds", type=float, default=20.0, help="window of a 1-camera case (4 cameras: half)")
    ap.add_argument("--warmup", type=float, default=3.0)
    ap.add_argument("--repeats", type=int, default=2)
    ap.add_argument("--cases", default="640x480x1,640x480x4,1280x720x1,1280x720x4",
                    help="comma-separated WxHxCAMERAS")
    ap.add_argument("--no-motion", action="store_true", help="leave the motion daemon out")
    args = ap.parse_args()
    cases = []
    for text in args.cases.split(","):
        w, h, c = (int(v) for v in text.split("x"))
        cases.append(((w, h), c))
    bench = Bench(args)
    if args.no_motion:
        bench.motion = None
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, lambda s, f: sys.exit(128 + s))
    results = {case: {"motion": [], "live": [], "minimised": [], "decode": []} for case in cases}
    started = time.monotonic()
    try:
        bench.start(sorted({size for size, _ in cases}))
        for repeat in range(args.repeats):
            for case in cases:
                size, cameras = case
                seconds = args.seconds if cameras == 1 else args.seconds / 2
                r = results[case]
                r["decode"].append(bench.decode(size))
                m = bench.motion_daemon(size, cameras, seconds)
                r["motion"].append(m[0])
                live, minimised = bench.recorder(size, cameras, seconds)
                r["live"].append(live[0])
                r["minimised"].append(minimised[0])
                log("%dx%d, %d camera(s), run %d: motion %.2f ms (%d frames), live %.2f (%d), minimised %.2f (%d), "
                    "decode %.2f" % (size[0], size[1], cameras, repeat + 1, m[0], m[1], live[0], live[1],
                                     minimised[0], minimised[1], r["decode"][-1]))
    finally:
        bench.procs.end_all()
    med = lambda values: statistics.median(values) if values else float("nan")
    print("CPU per stored frame, ms (whole process; medians of %d interleaved runs; %.0f s)"
          % (args.repeats, time.monotonic() - started))
    print("| case | motion daemon | recorder, live | recorder, minimised | TurboJPEG decode, tight loop "
          "| live / motion (<= 0.5) | minimised / decode (<= 1.5) |")
    print("|---|---|---|---|---|---|---|")
    for case in cases:
        (w, h), cameras = case
        r = results[case]
        m, live, mini, dec = med(r["motion"]), med(r["live"]), med(r["minimised"]), med(r["decode"])
        print("| %dx%d, %d camera%s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |"
              % (w, h, cameras, "" if cameras == 1 else "s", m, live, mini, dec, live / m if m else float("nan"),
                 mini / dec))
    return 0


if __name__ == "__main__":
    sys.exit(main())
