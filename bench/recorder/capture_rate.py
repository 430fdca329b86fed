"""Stored frame rate of the recorder under late wake-ups, beside the set rate.

What runs:
  camera    camera_stream.py (a process of its own): 640x480 pictures at the set rate, on an
            absolute schedule, so it sends exactly the set rate (600 a minute at 10 a second)
  recorder  Virered with the Kivo5811 driver, one camera at the set rate, every frame recorded
            (motion over the whole picture, so the motion snapshot is written every 10 s too),
            on Xvfb under openbox as users run it (the set-up of recorder_bench.py)
  late      the recorder's wake-ups made late by the kernel's timer slack: the bench sets it
            (prctl PR_SET_TIMERSLACK) on the recorder's first thread before it starts, and every
            thread inherits it, so each timed sleep ends up to that much after its deadline;
            "busy" starts as many processes that spin on the CPU at once

Each case counts the images the camera's database gained over a window after a warm-up, as a
rate per minute, and the gaps between stored pictures (the index's times) over that window.
The stored rate is to equal the set rate while the camera delivers it. --other runs another build
of Virered (an older one) beside this tree's in every case, interleaved, to compare the two on the
same machine at the same time.
"""
import argparse
import ctypes
import os
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recorder_bench as rb  # noqa: E402

PR_SET_TIMERSLACK = 29
SIZE = (640, 480)


class RateBench(rb.Bench):
    def __init__(self, args):
        super().__init__(args, name="capture-rate")
        self.rate_streams = {}

    def stream(self, fps):
        if fps not in self.rate_streams:
            folder = rb.make_pictures(self.build, *SIZE)
            port_file = os.path.join(self.work, "stream-%g.port" % fps)
            self.procs.spawn(["/usr/bin/python3", os.path.join(rb.HERE, "camera_stream.py"), "--folder", folder,
                              "--fps", str(fps), "--port-file", port_file], "stream-%g" % fps)
            rb.wait_for("the camera stream", lambda: os.path.exists(port_file))
            self.rate_streams[fps] = int(open(port_file).read())
        return self.rate_streams[fps]

    def run(self, fps, slack_ms, busy, seconds, recorder):
        """(stored a minute, smallest gap ms, mean gap ms) of one recorder run."""
        port = self.stream(fps)
        for name in ("Vigilor2.ini", "Regions.ini", "Events.ini"):
            if os.path.exists(os.path.join(self.folder, name)):
                os.remove(os.path.join(self.folder, name))
        database = os.path.join(self.work, "db")
        subprocess.run(["rm", "-rf", database], check=True)
        subprocess.run([os.path.join(self.build, "tools", "vg_demo_config"), self.folder + "/", "127.0.0.1",
                        str(port), database + "/", "11", "1", str(fps)], check=True, stdout=subprocess.DEVNULL)

        def late():
            if slack_ms:
                libc = ctypes.CDLL(None, use_errno=True)
                if libc.prctl(PR_SET_TIMERSLACK, int(slack_ms * 1000000), 0, 0, 0) != 0:
                    os._exit(121)
        proc = self.procs.spawn([os.path.join(self.folder, recorder)], "virered", env=self.env, cwd=self.folder,
                                preexec_fn=late)
        spinners = [self.procs.spawn(["/usr/bin/python3", "-c", "while True: pass"], "busy") for _ in range(busy)]
        index = []

        def rows():
            if not index:
                for root, _, files in os.walk(database):
                    index.extend(os.path.join(root, f) for f in files if f.endswith(".pqz"))
            if proc.poll() is not None:
                raise RuntimeError("Virered ended early (see %s/virered.log)" % self.work)
            if not index:
                return []
            try:
                con = sqlite3.connect("file:%s?mode=ro" % index[0], uri=True, timeout=5)
                times = [t for (t,) in con.execute("SELECT t FROM images ORDER BY t")]
                con.close()
                return times
            except sqlite3.Error:
                return []
        try:
            rb.wait_for("the recorder's first stored frames", lambda: len(rows()) > 0, timeout=30)
            time.sleep(self.args.warmup)
            before = len(rows())
            time.sleep(seconds)
            times = rows()
        finally:
            for spinner in spinners:
                self.procs.end(spinner)
            self.procs.end(proc)
        # The pictures stored in the window, by the index's times (units of 100 ns): the index is
        # committed in batches, so counting rows at the window's ends would count whole batches.
        window = times[before:]
        if len(window) < 2:
            return 0.0, float("nan"), float("nan")
        gaps = [(b - a) / 10000.0 for a, b in zip(window, window[1:])]
        per_minute = (len(window) - 1) * 60.0 / ((window[-1] - window[0]) / 1e7)
        return per_minute, min(gaps), statistics.mean(gaps)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--seconds", type=float, default=30.0, help="window of each case")
    ap.add_argument("--warmup", type=float, default=3.0)
    ap.add_argument("--repeats", type=int, default=1)
    ap.add_argument("--cases", default="10:0:0,10:10:0,10:30:0,25:0:0,25:10:0",
                    help="comma-separated FPS:SLACK_MS:BUSY (BUSY: processes spinning on the CPU meanwhile)")
    ap.add_argument("--other", default="", help="another build of Virered run beside this tree's in every case, "
                    "interleaved (an older one, to compare)")
    args = ap.parse_args()
    cases = [tuple(float(v) if i == 1 else int(v) for i, v in enumerate(text.split(":")))
             for text in args.cases.split(",")]
    bench = RateBench(args)
    for signum in (rb.signal.SIGTERM, rb.signal.SIGINT, rb.signal.SIGHUP):
        rb.signal.signal(signum, lambda s, f: sys.exit(128 + s))
    recorders = ["Virered"] + (["Virered-other"] if args.other else [])
    results = {(case, r): [] for case in cases for r in recorders}
    started = time.monotonic()
    try:
        bench.start([])
        if args.other:
            rb.shutil.copy2(args.other, os.path.join(bench.folder, "Virered-other"))
        for repeat in range(args.repeats):
            for case in cases:
                for recorder in recorders:
                    fps, slack, busy = case
                    r = bench.run(fps, slack, busy, args.seconds, recorder)
                    results[(case, recorder)].append(r)
                    rb.log("%s, %d a second, timer slack %g ms, %d busy, run %d: %.1f stored a minute, gaps %.1f ms "
                           "smallest, %.1f ms mean" % (recorder, fps, slack, busy, repeat + 1, r[0], r[1], r[2]))
    finally:
        bench.procs.end_all()
    print("Stored frames a minute, one camera (medians of %d runs of %.0f s; %.0f s in all; load %s)"
          % (args.repeats, args.seconds, time.monotonic() - started, open("/proc/loadavg").read().split()[0]))
    print("| recorder | set rate | timer slack | busy processes | set, a minute | stored, a minute "
          "| smallest gap, ms | mean gap, ms |")
    print("|---|---|---|---|---|---|---|---|")
    for case in cases:
        for recorder in recorders:
            fps, slack, busy = case
            runs = results[(case, recorder)]
            med = [statistics.median(r[i] for r in runs) for i in range(3)]
            print("| %s | %d/s | %s | %d | %d | %.0f | %.1f | %.1f |"
                  % ("this tree" if recorder == "Virered" else args.other, fps,
                     "%g ms" % slack if slack else "default", busy, fps * 60, med[0], med[1], med[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
