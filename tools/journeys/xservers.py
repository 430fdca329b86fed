"""The one lock under which the test and bench harnesses start and end their X servers."""
import contextlib
import fcntl
import os
import stat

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
