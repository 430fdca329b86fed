#!/usr/bin/python3
"""Device simulator: plays the project's network video servers and cameras on 127.0.0.1.

HTTP (Basic authentication as the device's "root" user) with the image CGIs (single JPEG and a
paced multipart MJPEG stream of changing pictures), the parameter CGIs, the output CGI, the
server-manager form page, and an FTP server holding the device's files.

Tests start one per fixture on ephemeral ports and read the chosen ports from --port-file (JSON)
or from the first line printed on stdout. Control endpoints (no authentication, 127.0.0.1 only):
  GET /devsim/log             request log as JSON (list of entries)
  GET /devsim/clearlog        empties the log
  GET /devsim/logtext         the log as text, one request a line: METHOD PATH[?QUERY][ BODY]
                              (CR and LF of a body shown as backslash-r and backslash-n)
  GET /devsim/fault?name=value  sets a fault switch (value "" or "0" clears it)
  GET /devsim/param?name      reads a device parameter without authentication
  GET /devsim/setparam?name=value  sets device parameters without authentication
  GET /devsim/input?n=N&edge=rising|falling  an input edge: uploads an alarm image by FTP to the
                              receiver the device was programmed with (JSON: uploaded, why)
  GET /devsim/state           outputs, password, counters, pan/tilt/zoom positions, reboots and
                              task daemon reloads as JSON
  GET /devsim/preset?num=N&name=T&camera=C[&pan=&tilt=&zoom=]  adds or replaces preset N
  GET /devsim/preset?clear=1  removes every preset
  GET /devsim/ptz?camera=C    the position of camera C as JSON
  GET /devsim/input?io=N&edge=E  fires edge E ("/" rising, "\\" falling) of input N (from 0) as the
                              task daemon would: each loaded task whose pattern is (IO<N>:<E>)
                              sends its alarm text to its receiver; the texts sent as JSON

Audio (receive.cgi): G.726 at 32 kbit/s in 200-byte parts, 20 a second. --audio-file serves a
G.726 file (codes packed least significant bits first, as ffmpeg's "g726le" writes them) and
--audio-tone HZ a tone that ffmpeg makes at start-up; without either the parts hold a counting
pattern.

Every JPEG carries the time of its picture in a comment ("devsim-time=<seconds since 1970>"),
so tests can tell how old a delivered image is.

Pan/tilt/zoom (ptz.cgi, no authentication, as the devices have it): step moves, relative zoom,
absolute positions, centring on an image point, position query, moves to the presets that
"getparam.cgi?root.PresetPos" lists (readable without authentication). Event programming: the
server-manager form stores conf_* fields as parameters ("conf_Appwiz_IO" reads back as
"Appwiz.IO"), "do_reboot=yes" counts a reboot, "service=set_purposeport" sets PurposePort<N>;
script_generator.cgi "action=gen" writes /etc/task.list from the Appwiz parameters and
"action=remove" deletes it. Task daemon: /local/tasks.php3 and /local/taskreset.php3 answer once
the scripts exist in the FTP tree (/etc/httpd/html/); the reset runs as the uploaded script
would (an integer process id when the script forces one) and a signal to the daemon's process id
reloads /etc/task.list.

Models (--profile): 5810 (default), 5811, 5340, 5630, 5320, 5300 set the product number, the
channels and which CGIs answer (others 404). The older cameras (5320, 5300) have no parameter CGI:
their release line (--release), hardware address, network and image settings are FTP files
(etc/release, etc/network/mac.conf, etc/sysconfig/netinfo.conf and image.conf) that the
server-manager form changes; the 5300 also has the old stream /cgi-bin/<size>.jpg. The 5630 keeps
its serial pan/tilt drivers in etc/extdev.conf and generates its alarm scripts through
/admin/script_generator.php3.

Fault switches:
  probe404=1       the new stream protocol (/kivo-cgi/mjpg/video.cgi) answers 404
  auth401=1        every device request answers 401
  stream_status=N  the MJPEG stream answers status N
  image_status=N   the single-image CGI answers status N
  image_bytes=N    single images are padded to N bytes
  truncate=1       the first part of every new stream is cut in the middle and the connection closed
  no_length=1      stream parts carry no Content-Length header
  oversize=1       stream parts announce a Content-Length of 50 MB
  short_length=N   stream parts announce a Content-Length of N bytes, shorter than the picture
  stall=S          the stream stops sending for S seconds after its first part
  drop_after=N     the stream closes after N parts
  param_error=1    setparam.cgi answers "Error ..."
  param_delay=S    getparam.cgi answers only after S seconds (a slow device)
  position_delay=S ptz.cgi's position query answers after S seconds with the position it had
                   when asked
  ftp530=1         the FTP server refuses every login
  audio_status=N   the audio CGI answers status N
  audio_drop_after=N  the audio stream closes after N parts
  utask_missing=1  the process list lacks the task daemon
  post_status=N    every server-manager and script-generator post answers status N
  ftp_refuse_write=NAME  FTP uploads to a path ending in NAME are refused (550)

To add a CGI: write a handler method and add it to CGI_TABLE (path -> (method name, auth needed)).
"""
import argparse
import io
import json
import math
import os
import re
import socket
import sys
import tempfile
import threading
import time
import urllib.parse
from base64 import b64decode
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from PIL import Image, ImageDraw

BOUNDARY = "myboundary"

RESOLUTIONS = {
    "fullsize": (352, 288), "hugesize": (704, 576), "halfsize": (176, 144),
}


# Per model: product number, channels and which CGIs exist (None: every CGI of the table), the
# FTP files the older cameras are read through, and their firmware release line.
_PARAM = ["/kivo-cgi/admin/getparam.cgi", "/kivo-cgi/admin/setparam.cgi"]
_OLD = ["/this_server/ServerManager.srv", "/kivo-cgi/io/output.cgi", "/kivo-cgi/audio/receive.cgi",
        "/kivo-cgi/admin/setparam.cgi", "/kivo-cgi/scripts/script_remover.cgi",
        "/kivo-cgi/scripts/script_generator.cgi"]
PROFILES = {
    "5810": {"model": "5810", "channels": 4, "cgis": None},
    "5811": {"model": "5811", "channels": 1, "cgis": None},
    "5340": {"model": "5340", "channels": 1,
             "cgis": _PARAM + ["/kivo-cgi/jpg/image.cgi", "/kivo-cgi/mjpg/video.cgi", "/kivo-cgi/com/ptz.cgi",
                               "/this_server/ServerManager.srv"]},
    "5630": {"model": "5630", "channels": 1,
             "cgis": _PARAM + ["/cgi-bin/mjpg/video.cgi", "/kivo-cgi/com/ptz.cgi", "/kivo-cgi/io/output.cgi",
                               "/kivo-cgi/audio/receive.cgi", "/this_server/ServerManager.srv",
                               "/admin/script_generator.php3"],
             "files": {"etc/extdev.conf": "Driver0 none\nDriver1 none\n"}},
    "5320": {"model": "5320", "channels": 1, "release": "Kivo 5320 Network Camera 2.13",
             "cgis": _OLD + ["/cgi-bin/jpg/image.cgi", "/cgi-bin/mjpg/video.cgi"]},
    "5300": {"model": "5300", "channels": 1, "release": "Kivo 5300 Network Camera 2.30",
             "cgis": _OLD + ["/kivo-cgi/mjpg/video.cgi", "/cgi-bin/fullsize.jpg", "/cgi-bin/hugesize.jpg"]},
}

# The older cameras' configuration files (read by FTP, changed by the server-manager form).
OLD_IMAGE_CONF = {"Compression": ("string", "medium"), "WhiteBalance": ("string", "auto_norm"),
                  "Color": ("int", "8"), "Brightness": ("int", "8"), "UseDate": ("yes_no", "no"),
                  "UseClock": ("yes_no", "no"), "Rotation": ("int", "0"), "Resolution": ("string", "640x480"),
                  "UseText": ("yes_no", "no")}


def parse_resolution(text):
    if text in RESOLUTIONS:
        return RESOLUTIONS[text]
    try:
        w, h = text.lower().split("x")
        w, h = int(w), int(h)
        if 16 <= w <= 2048 and 16 <= h <= 2048:
            return (w, h)
    except ValueError:
        pass
    return (352, 288)


class Device:
    """State of the simulated device, shared by the HTTP and FTP servers."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.password = args.password
        self.users = {"root": args.password}
        self.fps = args.fps
        self.quality = args.quality
        self.channels = args.channels
        self.faults = {}
        self.log = []
        self.log_file = open(args.log, "a") if args.log else None
        self.outputs = []          # (output, pulse text, time)
        self.counters = {"parts": 0, "images": 0, "streams": 0}
        self.params = {
            "BRAND.PRODNBR": args.model,
            "BRAND.ProdShortName": "KIVO " + args.model,
            "Network.MacAddress": args.mac,
            "Network.Bandwidth": "0",
            "Comport.OperationMode": "none",
            "Modem.EnableModem": "yes",
        }
        for ch in range(1, 5):
            p = "Image%d." % ch
            self.params.update({p + "Compression": "30", p + "Color": "100", p + "UseDate": "no",
                                p + "UseClock": "no"})
        # The one-camera models' image parameters (no channel number).
        self.params.update({"Image.Compression": "low", "Image.WhiteBalance": "auto_norm", "Image.Brightness": "8",
                            "Image.Color": "8", "Image.UseDate": "no", "Image.UseClock": "no"})
        self.params.update({"Extdev.Driver0": "none", "Extdev.Driver1": "none",
                            "Comport.OperationMode485": "none"})
        for ch in range(1, 5):
            self.params["Extdev.Camera%d" % ch] = "-1"
        self.frame_cache = {}
        self.start = time.time()
        self.ftp_root = ""
        self.ptz = {ch: {"pan": 0, "tilt": 0, "zoom": 0} for ch in range(1, 5)}
        self.centred = []           # (camera, x, y) of extrem requests
        # preset number -> (name, camera, pan, tilt, zoom); listed in this (unsorted) order
        self.presets = {3: ("Gate", 1, 40, -10, 2000), 1: ("Door", 1, -30, 5, 0),
                        2: ("Yard", 2, 90, 0, 5000)}
        self.reboots = 0
        self.daemon_pid = 57
        self.reloads = 0
        self.loaded_task_list = ""
        self.shell_commands = []    # what the reset script would have run
        self.script_actions = []
        self.audio = load_audio(args)
        self.clock_posts = []       # (date, time) of set_time posts
        profile = PROFILES.get(args.profile, PROFILES["5810"]) if args.profile else None
        self.profile = profile
        self.cgis = set(profile["cgis"]) if profile and profile.get("cgis") else None
        self.release = args.release or (profile or {}).get("release", "")
        self.image_conf = {k: v[1] for k, v in OLD_IMAGE_CONF.items()}
        self.bandwidth = "0"

    def write_ftp(self, rel, text):
        path = self.ftp_file(rel)
        if not path:
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)

    def write_profile_files(self, mac):
        """The system files of the older cameras and the 5630's external pan/tilt driver file."""
        if not self.profile:
            return
        for rel, text in self.profile.get("files", {}).items():
            self.write_ftp(rel, text)
        if self.release:
            self.write_ftp("etc/release", 'setenv RELEASE "%s"\n' % self.release)
            self.write_ftp("etc/network/mac.conf", '# network\nsetenv MACADR "%s"\n' % mac)
            self.write_old_conf()

    def write_old_conf(self):
        self.write_ftp("etc/sysconfig/netinfo.conf", "string HostName kivo\nint Bandwidth %s\n" % self.bandwidth)
        lines = ["%s %s %s" % (OLD_IMAGE_CONF[k][0], k, v) for k, v in self.image_conf.items()]
        self.write_ftp("etc/sysconfig/image.conf", "\n".join(lines) + "\n")

    def apply_old_form(self, form):
        """conf_Image_* and conf_Network_Bandwidth of a server-manager post change the files."""
        if not self.release:
            return
        changed = False
        for k, v in form.items():
            if k.startswith("conf_Image_") and k[11:] in OLD_IMAGE_CONF:
                self.image_conf[k[11:]] = v[0]
                changed = True
            elif k == "conf_Network_Bandwidth":
                self.bandwidth = v[0]
                changed = True
        if changed:
            self.write_old_conf()

    def apply_extdev_form(self, form):
        if not (self.profile and "etc/extdev.conf" in self.profile.get("files", {})):
            return
        current = self.read_ftp("etc/extdev.conf") or ""
        drivers = {}
        for line in current.splitlines():
            parts = line.split(" ", 1)
            if len(parts) == 2:
                drivers[parts[0]] = parts[1]
        changed = False
        for n in ("0", "1"):
            key = "conf_Extdev_Driver" + n
            if key in form:
                drivers["Driver" + n] = form[key][0]
                changed = True
        if changed:
            self.write_ftp("etc/extdev.conf", "".join("%s %s\n" % kv for kv in sorted(drivers.items())))

    def raise_input(self, n, rising):
        """Plays a digital-input edge: when the device is programmed for it, uploads an alarm image
        by FTP to the receiver it was given, with the login it was given (as the device would)."""
        import ftplib
        with self.lock:
            p = dict(self.params)
        edge = "RisingAlarm" if rising else "FallingAlarm"
        if self.read_ftp("etc/task.list") is not None and p.get("Appwiz.UseFTP") == "yes":
            if p.get("Appwiz." + edge) != "yes" or p.get("Appwiz.IO", "1") != str(n):
                return {"uploaded": False, "why": "not programmed for this input and edge"}
            host, port = p.get("Appwiz.HostName", ""), p.get("Appwiz.PortNumber", "21")
            user, password = p.get("Appwiz.UserName", ""), p.get("Appwiz.Password", "")
            path = p.get("Appwiz.UploadPath", "") + p.get("Appwiz.BaseFileName", "image")
        elif p.get("Delivery.UseAlarm1") == "yes" and p.get("FTP.HostName") and n == 1:
            if p.get("AlarmPictures." + edge + "1") != "yes":
                return {"uploaded": False, "why": "not programmed for this edge"}
            host, port = p.get("FTP.HostName", ""), p.get("FTP.PortNumber", "21")
            user, password = p.get("FTP.UserName", ""), p.get("FTP.Password", "")
            path = p.get("AlarmBuffer.UploadPath", "") + p.get("AlarmBuffer.BaseFileName", "Input")
        else:
            return {"uploaded": False, "why": "no alarm upload programmed"}
        try:
            ftp = ftplib.FTP()
            ftp.connect(host, int(port), timeout=5)
            ftp.login(user, password)
            ftp.storbinary("STOR " + (path or "image") + ".jpg", io.BytesIO(self.jpeg((352, 288), 1)))
            ftp.quit()
        except (OSError, ftplib.Error, ValueError) as e:
            return {"uploaded": False, "why": str(e)}
        return {"uploaded": True, "host": host, "port": port, "user": user}

    def ftp_file(self, rel):
        return os.path.join(self.ftp_root, rel) if self.ftp_root else ""

    def read_ftp(self, rel):
        path = self.ftp_file(rel)
        if not path or not os.path.isfile(path):
            return None
        with open(path, "r", encoding="latin-1") as f:
            return f.read()

    # -- faults and log
    def fault(self, name):
        with self.lock:
            return self.faults.get(name, "")

    def set_fault(self, name, value):
        with self.lock:
            if value in ("", "0"):
                self.faults.pop(name, None)
            else:
                self.faults[name] = value

    def record(self, entry):
        with self.lock:
            self.log.append(entry)
            if self.log_file:
                self.log_file.write(json.dumps(entry) + "\n")
                self.log_file.flush()

    # -- pictures: a moving disc and a clock, so that motion detection has something to find
    def jpeg(self, size, channel):
        slot = int(time.time() * max(self.fps, 1))
        key = (size, channel)
        with self.lock:
            cached = self.frame_cache.get(key)
            if cached and cached[0] == slot:
                return cached[1]
        w, h = size
        img = Image.new("RGB", size, (40 + 30 * channel, 60, 90))
        draw = ImageDraw.Draw(img)
        t = slot / max(self.fps, 1)
        cx = int(w / 2 + (w / 3) * math.cos(t))
        cy = int(h / 2 + (h / 4) * math.sin(t * 1.3))
        r = max(8, w // 10)
        draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=(230, 200, 40))
        for i in range(0, w, 32):
            draw.line((i, 0, i, h), fill=(70, 90, 120))
        stamp = time.strftime("%Y-%m-%d %H:%M:%S") + " .%02d cam %d" % (slot % 100, channel)
        draw.rectangle((0, 0, min(w, 8 + 7 * len(stamp)), 18), fill=(0, 0, 0))
        draw.text((4, 3), stamp, fill=(255, 255, 255))
        buf = io.BytesIO()
        # The picture's time in a JPEG comment, so that tests can tell how old a delivered image is.
        img.save(buf, "JPEG", quality=self.quality, comment=b"devsim-time=%.3f" % (slot / max(self.fps, 1)))
        data = buf.getvalue()
        with self.lock:
            self.frame_cache[key] = (slot, data)
        return data


def load_audio(args):
    """The device's G.726 (32 kbit/s, codes packed least significant bits first) audio: a file,
    or a tone made with ffmpeg at start-up; None for the synthetic pattern."""
    if args.audio_file:
        with open(args.audio_file, "rb") as f:
            data = f.read()
        return data if len(data) >= 200 else None
    if not args.audio_tone:
        return None
    import subprocess
    with tempfile.TemporaryDirectory(prefix="devsim-audio-") as folder:
        out = os.path.join(folder, "tone.g726")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=%g:sample_rate=8000:duration=2" % args.audio_tone, "-ac", "1",
                        "-c:a", "g726le", "-b:a", "32k", "-f", "g726le", out], check=True)
        with open(out, "rb") as f:
            return f.read()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "KivoSim/1.0"
    device = None  # set by main

    def log_message(self, fmt, *args):  # quiet
        pass

    # -- helpers
    def reply(self, status, body=b"", ctype="text/plain", extra=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    def auth_user(self):
        head = self.headers.get("Authorization", "")
        if not head.startswith("Basic "):
            return None
        try:
            user, _, password = b64decode(head[6:]).decode("latin-1").partition(":")
        except Exception:
            return None
        with self.device.lock:
            if self.device.users.get(user) == password:
                return user
        return None

    def entry(self, status, user, body=None):
        url = urllib.parse.urlsplit(self.path)
        e = {"method": self.command, "path": url.path, "query": url.query, "status": status,
             "user": user, "raw_auth_in_url": "@" in self.path, "time": time.time()}
        if body is not None:
            e["body"] = body
        self.device.record(e)

    def dispatch(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/devsim/"):
            return self.control(url)
        spec = CGI_TABLE.get(url.path)
        if self.device.cgis is not None and url.path not in self.device.cgis:
            spec = None
        if url.path == "/kivo-cgi/mjpg/video.cgi" and self.device.fault("probe404"):
            spec = None
        body = None
        if self.command == "POST":
            n = int(self.headers.get("Content-Length", "0") or 0)
            body = self.rfile.read(min(n, 1 << 20)).decode("latin-1")
        if spec is None:
            self.entry(404, None, body)
            return self.reply(404, "Not found\r\n")
        method, needs_auth = spec
        user = self.auth_user()
        if self.device.fault("auth401") or (needs_auth and user is None):
            self.entry(401, user, body)
            return self.reply(401, "Unauthorized\r\n",
                              extra={"WWW-Authenticate": 'Basic realm="KIVO"'})
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        return getattr(self, method)(url, query, user, body)

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    # -- control
    def control(self, url):
        q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        d = self.device
        if url.path == "/devsim/log":
            with d.lock:
                return self.reply(200, json.dumps(d.log), "application/json")
        if url.path == "/devsim/logtext":
            with d.lock:
                lines = []
                for e in d.log:
                    line = e["method"] + " " + e["path"] + ("?" + e["query"] if e.get("query") else "")
                    if e.get("body") is not None:
                        line += " " + e["body"].replace("\r", "\\r").replace("\n", "\\n")
                    lines.append(line)
            return self.reply(200, "".join(l + "\n" for l in lines))
        if url.path == "/devsim/clearlog":
            with d.lock:
                d.log.clear()
            return self.reply(200, "ok")
        if url.path == "/devsim/fault":
            for k, v in q.items():
                d.set_fault(k, v[0])
            return self.reply(200, "ok")
        if url.path == "/devsim/param":
            with d.lock:
                name = url.query
                return self.reply(200, d.params.get(name, ""))
        # Two forms share this control: "n" (an alarm image uploaded by FTP) and "io" (the task
        # daemon's alarm texts, below).
        if url.path == "/devsim/input" and "io" not in q:
            n = int(q.get("n", ["1"])[0] or 1)
            rising = q.get("edge", ["rising"])[0] != "falling"
            return self.reply(200, json.dumps(d.raise_input(n, rising)), "application/json")
        if url.path == "/devsim/setparam":
            with d.lock:
                for k, v in q.items():
                    d.params[k] = v[0]
            return self.reply(200, "ok")
        if url.path == "/devsim/state":
            with d.lock:
                st = {"outputs": d.outputs, "password": d.users.get("root"), "counters": d.counters,
                      "faults": d.faults, "ptz": d.ptz, "centred": d.centred, "reboots": d.reboots,
                      "reloads": d.reloads, "loaded_task_list": d.loaded_task_list,
                      "shell_commands": d.shell_commands, "script_actions": d.script_actions,
                      "daemon_pid": d.daemon_pid, "clock_posts": d.clock_posts}
            return self.reply(200, json.dumps(st), "application/json")
        if url.path == "/devsim/preset":
            with d.lock:
                if q.get("clear"):
                    d.presets.clear()
                else:
                    num = int(q["num"][0])
                    d.presets[num] = (q.get("name", [""])[0], int(q.get("camera", ["1"])[0]),
                                      int(q.get("pan", ["0"])[0]), int(q.get("tilt", ["0"])[0]),
                                      int(q.get("zoom", ["0"])[0]))
            return self.reply(200, "ok")
        if url.path == "/devsim/input":
            io_number, edge = q.get("io", ["0"])[0], q.get("edge", ["/"])[0]
            with d.lock:
                tasks = d.loaded_task_list
            sent = []
            for m in TASK_ALARM.finditer(tasks):
                if m.group(1) != io_number or m.group(2) != edge:
                    continue
                text = re.sub(r"\\(.)", r"\1", m.group(3))
                try:
                    with socket.create_connection((m.group(4), int(m.group(5))), timeout=5) as conn:
                        conn.sendall(text.encode("latin-1"))
                    sent.append(text)
                except OSError as err:
                    sent.append("error: %s" % err)
            return self.reply(200, json.dumps(sent), "application/json")
        if url.path == "/devsim/ptz":
            with d.lock:
                pos = d.ptz.get(int(q.get("camera", ["1"])[0]), {})
                return self.reply(200, json.dumps(pos), "application/json")
        return self.reply(404, "no such control")

    # -- CGIs
    def cgi_image(self, url, q, user, body):
        status = int(self.device.fault("image_status") or 200)
        if status != 200:
            self.entry(status, user)
            return self.reply(status, "<html>camera busy</html>", "text/html")
        ch = int(q.get("camera", ["1"])[0] or 1)
        size = parse_resolution(q.get("resolution", ["fullsize"])[0])
        data = self.device.jpeg(size, ch)
        want = int(self.device.fault("image_bytes") or 0)
        if want > len(data):
            data = data + b"\0" * (want - len(data))  # padding after the end-of-image marker
        with self.device.lock:
            self.device.counters["images"] += 1
        self.entry(200, user)
        self.reply(200, data, "image/jpeg")

    def cgi_video(self, url, q, user, body):
        d = self.device
        status = int(d.fault("stream_status") or 200)
        if status != 200:
            self.entry(status, user)
            return self.reply(status, "<html>stream not available</html>", "text/html")
        ch = int(q.get("camera", ["1"])[0] or 1)
        size = parse_resolution(q.get("resolution", ["fullsize"])[0])
        self.entry(200, user)
        with d.lock:
            d.counters["streams"] += 1
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace;boundary=" + BOUNDARY)
        self.end_headers()
        sent = 0
        truncate_first = bool(d.fault("truncate"))  # decided per stream, so old streams cannot take it
        period = 1.0 / d.fps if d.fps > 0 else 0
        next_time = time.time()
        try:
            while True:
                data = d.jpeg(size, ch)
                head = "--%s\r\nContent-Type: image/jpeg\r\n" % BOUNDARY
                if d.fault("oversize"):
                    head += "Content-Length: 50000000\r\n"
                elif d.fault("short_length"):
                    head += "Content-Length: %d\r\n" % int(d.fault("short_length"))
                elif not d.fault("no_length"):
                    head += "Content-Length: %d\r\n" % len(data)
                head += "\r\n"
                if truncate_first:
                    self.wfile.write(head.encode() + data[: len(data) // 2])
                    self.wfile.flush()
                    return
                self.wfile.write(head.encode() + data + b"\r\n")
                self.wfile.flush()
                sent += 1
                with d.lock:
                    d.counters["parts"] += 1
                drop = int(d.fault("drop_after") or 0)
                if drop and sent >= drop:
                    return
                stall = float(d.fault("stall") or 0)
                if stall:
                    time.sleep(stall)
                    return
                if period:
                    next_time += period
                    delay = next_time - time.time()
                    if delay > 0:
                        time.sleep(delay)
                    else:
                        next_time = time.time()
        except (BrokenPipeError, ConnectionResetError, OSError):
            return

    def cgi_named_stream(self, url, q, user, body):
        """The 5300's old stream protocol: /cgi-bin/<size name>.jpg?motion=0&showlength=1."""
        q = dict(q)
        q["resolution"] = [os.path.basename(url.path)[:-4]]
        return self.cgi_video(url, q, user, body)

    def cgi_script_remover(self, url, q, user, body):
        d = self.device
        path = d.ftp_file("etc/task.list")
        with d.lock:
            d.script_actions.append("remove")
        if path and os.path.exists(path):
            os.remove(path)
        self.entry(200, user, body)
        self.reply(200, "<html>OK</html>", "text/html")

    def cgi_script_generator_php(self, url, q, user, body):
        """The 5630's script generator: "query=remove_app" removes the task list; "query=<form with
        # for &>#&dummy=dummy" writes one from the form."""
        d = self.device
        form = urllib.parse.parse_qs(body or "", keep_blank_values=True)
        query = form.get("query", [""])[0]
        path = d.ftp_file("etc/task.list")
        with d.lock:
            d.script_actions.append(query if query == "remove_app" else "gen")
        if query == "remove_app":
            if path and os.path.exists(path):
                os.remove(path)
        else:
            inner = urllib.parse.parse_qs(query.replace("#", "&"), keep_blank_values=True)
            get = lambda k: inner.get(k, [""])[0]
            edge = "/" if get("conf_Appwiz_RisingAlarm") == "yes" else "\\"
            text = "# application wizard task list\n"
            text += "pattern((IO0:%s)) immune once %% /bin/ftpupload %s:%s %s %s%s\n" % (
                edge, get("conf_Appwiz_HostName"), get("conf_Appwiz_PortNumber"), get("conf_Appwiz_UserName"),
                get("conf_Appwiz_UploadPath"), get("conf_Appwiz_BaseFileName"))
            if path:
                with open(path, "w") as f:
                    f.write(text)
        self.entry(200, user, body)
        self.reply(200, "<html>OK</html>", "text/html")

    def cgi_audio(self, url, q, user, body):
        """G.726 audio parts: a short header, 200 bytes, CR LF; 20 parts a second (32 kbit/s).
        The 200 bytes are the next piece of the device's G.726 file (--audio-file, --audio-tone),
        looped; without one, all equal to the part number modulo 256."""
        d = self.device
        status = int(d.fault("audio_status") or 200)
        if status != 200:
            self.entry(status, user)
            return self.reply(status, "audio not available")
        self.entry(200, user)
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace;boundary=" + BOUNDARY)
        self.end_headers()
        n = 0
        try:
            while True:
                head = "--%s\r\nContent-Type: audio/G726-32\r\n\r\n" % BOUNDARY
                if d.audio:
                    at = (n * 200) % len(d.audio)
                    block = (d.audio + d.audio)[at:at + 200]
                else:
                    block = bytes([n % 256]) * 200
                self.wfile.write(head.encode() + block + b"\r\n")
                self.wfile.flush()
                n += 1
                drop = int(d.fault("audio_drop_after") or 0)
                if drop and n >= drop:
                    return
                time.sleep(0.05)
        except (BrokenPipeError, ConnectionResetError, OSError):
            return

    def cgi_getparam(self, url, q, user, body):
        d = self.device
        delay = float(d.fault("param_delay") or 0)
        if delay > 0:
            time.sleep(delay)
        names = [urllib.parse.unquote(p) for p in url.query.split("&") if p]
        if user is None and not all(n.startswith("root.PresetPos") for n in names):
            self.entry(401, user)
            return self.reply(401, "Unauthorized\r\n", extra={"WWW-Authenticate": 'Basic realm="KIVO"'})
        lines = []
        with d.lock:
            for n in names:
                n = n.split("=")[0]
                if n == "root.PresetPos":
                    lines.append("root.PresetPos.NumOfPos=%d" % len(d.presets))
                    for num, p in d.presets.items():
                        lines.append("root.PresetPos.Pos%d=%s;%d" % (num, p[0], p[1]))
                elif n in d.params:
                    lines.append("%s=%s" % (n, d.params[n]))
                else:
                    lines.append("# Error: parameter %s not found" % n)
        self.entry(200, user)
        self.reply(200, "\r\n".join(lines) + "\r\n")

    def cgi_setparam(self, url, q, user, body):
        d = self.device
        if d.fault("param_error"):
            self.entry(200, user)
            return self.reply(200, "Error -1 setting param\r\n")
        with d.lock:
            for k, v in q.items():
                d.params[k] = v[0]
        self.entry(200, user)
        self.reply(200, "OK\r\n")

    def cgi_output(self, url, q, user, body):
        action = q.get("action", [""])[0]
        with self.device.lock:
            self.device.outputs.append(action)
        self.entry(200, user)
        self.reply(200, "OK\r\n")

    def cgi_servermanager(self, url, q, user, body):
        d = self.device
        status = int(d.fault("post_status") or 200)
        if status != 200:
            self.entry(status, user, body)
            return self.reply(status, "<html>refused</html>", "text/html")
        form = urllib.parse.parse_qs(body or "", keep_blank_values=True)
        if form.get("servermanager_do", [""])[0] == "set_time":
            with d.lock:
                d.clock_posts.append((form.get("System_Date", [""])[0], form.get("System_Time", [""])[0]))
        if form.get("do_reboot", [""])[0] == "yes":
            with d.lock:
                d.reboots += 1
        if form.get("service", [""])[0] == "set_purposeport":
            with d.lock:
                for k, v in form.items():
                    if k.startswith("PurposePort"):
                        d.params[k] = v[0]
        sec = form.get("conf_Security_List", [""])[0]
        if sec.startswith("root:") and "adminpassword1" in form:
            # A device keeps a password's bytes and compares them at login, where auth_user reads
            # them as Latin-1: the new one is read the same way, whatever code page it was sent in.
            pw = urllib.parse.parse_qs(body or "", keep_blank_values=True, encoding="latin-1")
            new = pw["adminpassword1"][0]
            if pw.get("adminpassword2", [""])[0] != new:
                self.entry(400, user, body)
                return self.reply(400, "passwords differ")
            with d.lock:
                d.users["root"] = new
        with d.lock:
            for k, v in form.items():
                if k.startswith("conf_"):
                    d.params[k[5:].replace("_", ".", 1)] = v[0]
            d.apply_old_form(form)
            d.apply_extdev_form(form)
        self.entry(200, user, body)
        self.reply(200, "<html>OK</html>", "text/html")

    def cgi_script_generator(self, url, q, user, body):
        d = self.device
        status = int(d.fault("post_status") or 200)
        if status != 200:
            self.entry(status, user, body)
            return self.reply(status, "<html>refused</html>", "text/html")
        form = urllib.parse.parse_qs(body or url.query, keep_blank_values=True)
        action = form.get("action", [""])[0]
        path = d.ftp_file("etc/task.list")
        with d.lock:
            d.script_actions.append(action)
            p = dict(d.params)
        if action == "remove":
            if path and os.path.exists(path):
                os.remove(path)
        elif action == "gen":
            edge = "/" if p.get("Appwiz.RisingAlarm") == "yes" else "\\"
            try:
                io_index = int(p.get("Appwiz.IO", "1")) - 1
            except ValueError:
                io_index = 0
            text = "# application wizard task list\n"
            text += "pattern((IO%d:%s)) immune once %% /bin/ftpupload %s:%s %s %s%s\n" % (
                io_index, edge, p.get("Appwiz.HostName", ""), p.get("Appwiz.PortNumber", ""),
                p.get("Appwiz.UserName", ""), p.get("Appwiz.UploadPath", ""),
                p.get("Appwiz.BaseFileName", ""))
            if path:
                with open(path, "w") as f:
                    f.write(text)
        else:
            self.entry(400, user, body)
            return self.reply(400, "unknown action")
        self.entry(200, user, body)
        self.reply(200, "<html>OK</html>", "text/html")

    def cgi_local_tasks(self, url, q, user, body):
        d = self.device
        if d.read_ftp("etc/httpd/html/tasks.php3") is None:
            self.entry(404, user)
            return self.reply(404, "Not found\r\n")
        lines = []
        if not d.fault("utask_missing"):
            lines.append("%5d S     --:-- /bin/utask" % d.daemon_pid)
        lines.append("%5d S     --:-- grep utask" % (d.daemon_pid + 40))
        self.entry(200, user)
        self.reply(200, "\n".join(lines) + "\n", "text/html")

    def cgi_local_taskreset(self, url, q, user, body):
        """Runs as the uploaded reset script would: "kill -10 $process" through the shell, with
        the process id forced to an integer when the script does so."""
        d = self.device
        script = d.read_ftp("etc/httpd/html/taskreset.php3")
        if script is None:
            self.entry(404, user)
            return self.reply(404, "Not found\r\n")
        raw = q.get("process", [""])[0]
        if "intval(" in script:
            digits = ""
            for c in raw.strip():
                if c.isdigit() or (c == "-" and not digits):
                    digits += c
                else:
                    break
            try:
                process = int(digits)
            except ValueError:
                process = 0
            if process <= 0:
                self.entry(200, user)
                return self.reply(200, "")
            command = "kill -10 %d" % process
        else:
            command = "kill -10 " + raw
        with d.lock:
            d.shell_commands.append(command)
        if command == "kill -10 %d" % d.daemon_pid:
            text = d.read_ftp("etc/task.list") or ""
            with d.lock:
                d.reloads += 1
                d.loaded_task_list = text
        self.entry(200, user)
        self.reply(200, "")

    def cgi_ptz(self, url, q, user, body):
        d = self.device
        try:
            cam = int(q.get("camera", [""])[0])
        except ValueError:
            cam = 0
        if cam < 1 or cam > 4:
            self.entry(400, user)
            return self.reply(400, "Error: camera\r\n")
        steps = {"up": (0, 10), "down": (0, -10), "left": (-10, 0), "right": (10, 0),
                 "upleft": (-10, 10), "upright": (10, 10), "downleft": (-10, -10), "downright": (10, -10)}

        def num(name):
            return int(q[name][0])
        try:
            with d.lock:
                pos = d.ptz[cam]
                if "query" in q:
                    if q["query"][0] != "position":
                        raise ValueError("query")
                    text = "camera=%d\npan=%d\ntilt=%d\nzoom=%d\n" % (
                        cam, pos["pan"], pos["tilt"], pos["zoom"])
                    status = 200
                elif "gotoserverpresetname" in q:
                    name = q["gotoserverpresetname"][0]
                    match = [p for p in d.presets.values() if p[0] == name and p[1] == cam]
                    if match:
                        pos.update(pan=match[0][2], tilt=match[0][3], zoom=match[0][4])
                        text, status = "OK\r\n", 200
                    else:
                        text, status = "Error: no such preset\r\n", 404
                else:
                    if "move" in q:
                        m = q["move"][0]
                        if m == "home":
                            pos.update(pan=0, tilt=0)
                        elif m in steps:
                            pos["pan"] += steps[m][0]
                            pos["tilt"] += steps[m][1]
                        else:
                            raise ValueError("move")
                    if "rzoom" in q:
                        pos["zoom"] = max(0, min(9999, pos["zoom"] + num("rzoom")))
                    if "pan" in q:
                        pos["pan"] = num("pan")
                    if "tilt" in q:
                        pos["tilt"] = num("tilt")
                    if "zoom" in q:
                        pos["zoom"] = max(0, min(9999, num("zoom")))
                    if "extrem" in q:
                        x, y = q["extrem"][0].lstrip("?").split(",")
                        d.centred.append((cam, int(x), int(y)))
                        pos["pan"] += int(x) - 90
                        pos["tilt"] += 90 - int(y)
                    text, status = "OK\r\n", 200
        except (ValueError, KeyError):
            text, status = "Error: bad request\r\n", 400
        self.entry(status, user)  # logged when asked, so a test sees a delayed query arrive
        if "query" in q and status == 200:
            delay = float(d.fault("position_delay") or 0)
            if delay > 0:
                time.sleep(delay)
        self.reply(status, text)


# path -> (handler method, authentication required)
# A task-list line of the alarm wizard: pattern((IO<n>:<edge>)) ... alarm -s "<text>" <host>:<port>;
TASK_ALARM = re.compile(r'pattern\(\(IO(\d+):([/\\])\)\).*?alarm -s "((?:[^"\\]|\\.)*)" ([^\s:;]+):(\d+);')

CGI_TABLE = {
    "/kivo-cgi/jpg/image.cgi": ("cgi_image", True),
    "/cgi-bin/jpg/image.cgi": ("cgi_image", True),
    "/kivo-cgi/mjpg/video.cgi": ("cgi_video", True),
    "/cgi-bin/mjpg/video.cgi": ("cgi_video", True),
    "/kivo-cgi/admin/getparam.cgi": ("cgi_getparam", False),  # checks itself
    "/kivo-cgi/admin/setparam.cgi": ("cgi_setparam", True),
    "/kivo-cgi/io/output.cgi": ("cgi_output", True),
    "/kivo-cgi/audio/receive.cgi": ("cgi_audio", True),
    "/this_server/ServerManager.srv": ("cgi_servermanager", True),
    "/kivo-cgi/scripts/script_generator.cgi": ("cgi_script_generator", True),
    "/kivo-cgi/scripts/script_remover.cgi": ("cgi_script_remover", True),
    "/admin/script_generator.php3": ("cgi_script_generator_php", True),
    "/cgi-bin/fullsize.jpg": ("cgi_named_stream", True),
    "/cgi-bin/hugesize.jpg": ("cgi_named_stream", True),
    "/kivo-cgi/com/ptz.cgi": ("cgi_ptz", False),
    "/local/tasks.php3": ("cgi_local_tasks", False),
    "/local/taskreset.php3": ("cgi_local_taskreset", False),
}


def start_ftp(device, port, root):
    import logging
    # Only warnings: the request log already tells what happened.
    ftp_log = logging.getLogger("pyftpdlib")
    ftp_log.addHandler(logging.StreamHandler())
    ftp_log.setLevel(logging.WARNING)
    ftp_log.propagate = False
    from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import ThreadedFTPServer

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if device.fault("ftp530"):
                raise AuthenticationFailed("Login refused.")
            with device.lock:
                ok = device.users.get(username) == password
            if not ok:
                raise AuthenticationFailed("Login incorrect.")

        def has_user(self, username):
            return username in device.users

        def get_home_dir(self, username):
            return root

        def has_perm(self, username, perm, path=None):
            refused = device.fault("ftp_refuse_write")
            if perm in "adfmw" and refused and path and path.endswith(refused):
                return False
            return True

        def get_perms(self, username):
            return "elradfmwMT"

        def get_msg_login(self, username):
            return "Login successful."

        def get_msg_quit(self, username):
            return "Goodbye."

        def impersonate_user(self, username, password):
            pass

        def terminate_impersonation(self, username):
            pass

    class Ftp(FTPHandler):
        def on_login(self, username):
            device.record({"method": "FTP-LOGIN", "path": "", "query": "", "status": 230,
                           "user": username, "time": time.time()})

        def on_file_received(self, file):
            device.record({"method": "FTP-STOR", "path": os.path.relpath(file, root), "query": "",
                           "status": 226, "user": self.username, "time": time.time()})

        def on_file_sent(self, file):
            device.record({"method": "FTP-RETR", "path": os.path.relpath(file, root), "query": "",
                           "status": 226, "user": self.username, "time": time.time()})

    Ftp.authorizer = Authorizer()
    Ftp.auth_failed_timeout = 0.1  # a refused login answers at once (tests stay short)
    Ftp.passive_ports = None
    Ftp.masquerade_address = None
    server = ThreadedFTPServer(("127.0.0.1", port), Ftp)
    server.max_cons = 64
    t = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.5}, daemon=True)
    t.start()
    return server.address[1]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0, help="HTTP port (0: ephemeral)")
    ap.add_argument("--ftp-port", type=int, default=0, help="FTP port (0: ephemeral)")
    ap.add_argument("--no-ftp", action="store_true")
    ap.add_argument("--ftp-root", default="", help="folder the FTP server serves (default: a new temporary one)")
    ap.add_argument("--port-file", default="", help="write {\"http\":..,\"ftp\":..} here once listening")
    ap.add_argument("--password", default="pass", help="password of the device's root user")
    ap.add_argument("--profile", default="", choices=[""] + sorted(PROFILES),
                    help="device model: product number, channels, CGIs and files (default: a 5810)")
    ap.add_argument("--release", default="", help="first line of etc/release of the older cameras")
    ap.add_argument("--model", default="", help="BRAND.PRODNBR (default: the profile's)")
    ap.add_argument("--mac", default="00:40:8C:12:34:56", help="Network.MacAddress")
    ap.add_argument("--channels", type=int, default=0, help="default: the profile's")
    ap.add_argument("--fps", type=float, default=10.0, help="stream pace (0: as fast as possible)")
    ap.add_argument("--quality", type=int, default=75)
    ap.add_argument("--audio-file", default="", help="G.726 file the audio CGI serves (looped)")
    ap.add_argument("--audio-tone", type=float, default=0,
                    help="serve a tone of this frequency in Hz, made with ffmpeg as G.726 at start-up")
    ap.add_argument("--log", default="", help="append the request log here (JSON lines)")
    args = ap.parse_args()
    profile = PROFILES.get(args.profile or "5810")
    args.model = args.model or profile["model"]
    args.channels = args.channels or profile["channels"]

    device = Device(args)
    Handler.device = device
    httpd = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    httpd.daemon_threads = True
    ports = {"http": httpd.server_address[1], "ftp": 0}
    if not args.no_ftp:
        root = args.ftp_root or tempfile.mkdtemp(prefix="devsim-ftp-")
        os.makedirs(os.path.join(root, "etc", "httpd", "html"), exist_ok=True)
        device.ftp_root = root
        device.write_profile_files(args.mac)
        ports["ftp"] = start_ftp(device, args.ftp_port, root)
        ports["ftp_root"] = root
    text = json.dumps(ports)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, args.port_file)
    print(text, flush=True)
    try:
        httpd.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
