#!/usr/bin/python3
"""Another program that keeps a file system full: it appends to its file whatever room comes
free there, until the stop file appears; then it removes its file (the room comes back) and
ends. It makes the "full" file (elsewhere) once the file system first refused it a block. With
a pause, it tops the disk up only that many seconds after each time it found it full.

    disk_filler.py <file on the full file system> <stop file> <full file> [pause]
"""
import os
import sys
import time

path, stop, full = sys.argv[1], sys.argv[2], sys.argv[3]
pause = float(sys.argv[4]) if len(sys.argv) > 4 else 0.002
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
block = b"o" * 4096
said = False
while not os.path.exists(stop):
    try:
        if os.write(fd, block) > 0:
            continue
    except OSError:
        pass
    if not said:
        open(full, "w").close()
        said = True
    time.sleep(pause)
os.close(fd)
os.unlink(path)
