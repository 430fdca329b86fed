"""A camera for the benchmark: serves pre-encoded JPEGs of a folder as a network camera does,
in a process of its own so that its CPU is nobody's figure.

  /kivo-cgi/mjpg/video.cgi (any path with "mjpg", or "/stream")  multipart MJPEG, paced
  /kivo-cgi/jpg/image.cgi  (any other path with ".cgi" or ".jpg")  the current picture

Every stream runs through the pictures in order at --fps pictures a second on a schedule of its
own (an absolute clock, so a late picture does not slow the ones after it); each part goes out in
one write, as a camera sends it. Binds 127.0.0.1 on an ephemeral port and writes the port to
--port-file.
"""
import argparse
import os
import socket
import socketserver
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

BOUNDARY = "benchframe"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        pictures = self.server.pictures
        if "getparam" in self.path:
            self.send_error(404)
            return
        if "mjpg" in self.path or self.path.startswith("/stream"):
            self.stream(pictures)
            return
        index = int(time.monotonic() * self.server.fps) % len(pictures)
        data = pictures[index]
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def stream(self, pictures):
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace;boundary=" + BOUNDARY)
        self.end_headers()
        self.wfile.flush()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        period = 1.0 / self.server.fps
        due = time.monotonic()
        index = 0
        try:
            while True:
                data = pictures[index % len(pictures)]
                head = ("--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % (BOUNDARY, len(data))).encode()
                self.connection.sendall(head + data + b"\r\n")
                index += 1
                due += period
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                elif delay < -1.0:
                    due = time.monotonic()  # a reader that stalled: go on from now
        except OSError:
            return


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folder", required=True, help="folder of .jpg pictures, served in name order")
    ap.add_argument("--fps", type=float, default=10.0)
    ap.add_argument("--port-file", required=True)
    args = ap.parse_args()
    names = sorted(n for n in os.listdir(args.folder) if n.endswith(".jpg"))
    if not names:
        sys.exit("camera_stream: no pictures in " + args.folder)
    server = Server(("127.0.0.1", 0), Handler)
    server.pictures = [open(os.path.join(args.folder, n), "rb").read() for n in names]
    server.fps = args.fps
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
