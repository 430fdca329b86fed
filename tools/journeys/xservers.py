"""How the test and bench harnesses start an X server of their own, and the one lock under
which they start and end them."""
import contextlib
import fcntl
import os
import signal
import stat
import subprocess

# X servers share one folder of sockets (/tmp/.X11-unix) across the machine. An Xvfb looking
# for a free display can remove the socket file of a display it then finds taken, so one starting
# beside another's start or end could leave that display without its socket: its programs
# could not connect ("could not connect to display"). Journeys and benches start and end their
# X servers one at a time, under this lock, wherever on the machine they run.
X_SERVERS_LOCK = "/tmp/.vigil-journey-xservers.lock"


@contextlib.contextmanager
def x_servers_lock():
    # A shared folder: a symlink or FIFO planted at the name is refused, never followed or
    # waited on.
    fd = os.open(X_SERVERS_LOCK, os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW | os.O_NONBLOCK, 0o666)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise RuntimeError("%s is not a plain file" % X_SERVERS_LOCK)
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def start_xvfb(log_path, on_started, preexec_fn=None, width=1280, height=1024):
    """Starts an Xvfb on a free display (-displayfd, never a fixed number) under the lock and
    returns it with its display (":N"). on_started(proc) is called as soon as the process
    exists, so the caller can end it whatever happens next. RuntimeError when the server did
    not start or its socket is missing."""
    with x_servers_lock():
        read_fd, write_fd = os.pipe()
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                     "%dx%dx24" % (width, height), "-dpi", "96", "-nolisten", "tcp"],
                                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=log,
                                    preexec_fn=preexec_fn)
        on_started(proc)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start (see %s)" % log_path)
                number += chunk
        display = ":" + number.decode().strip()
        # Something other than these harnesses could still have taken the socket away: say so
        # here rather than as a program that cannot open its windows.
        socket_file = "/tmp/.X11-unix/X" + number.decode().strip()
        if not os.path.exists(socket_file):
            raise RuntimeError("Xvfb reported display %s, but its socket %s is missing" % (display, socket_file))
        return proc, display


def end_xvfb(proc, grace=10.0):
    """Ends an X server started by start_xvfb under the lock: SIGTERM, SIGKILL after grace."""
    with x_servers_lock():
        if proc.poll() is not None:
            return
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
