#!/usr/bin/python3
"""The layer check on small trees: every way an include can point up is reported, what a layer may
use and what tests use is not, and a tree without sources fails instead of passing."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# path -> include line; True when the check must report it.
FILES = {
    "platform/Socket.h": ('#include "common/base/Log.h"', True),
    "platform/File.cpp": ('#include "platform/File.h"', False),
    "common/driverapi/DriverApi.h": ('#include "common/config/Names.h"', True),
    "common/config/DeviceDriver.h": ('#include "drivers/framework/DriverApi.h"', True),
    "common/config/Cipher.cpp": ('#  include <drivers/framework/Util.h>', True),
    "common/config/Relative.cpp": ('#include "../../drivers/framework/Util.h"', True),
    "common/config/Names.cpp": ('#include "common/driverapi/DriverApi.h"', False),
    "common/config/Beside.cpp": ('#include "Names.h"', False),
    "common/config/Up.cpp": ('#include "../base/Log.h"', False),
    "common/config/System.cpp": ("#include <sys/stat.h>", False),
    "common/config/tests/NamesTest.cpp": ('#include "drivers/framework/DriverApi.h"', False),
    "common/mail/fuzz/Fuzz.cpp": ('#include "monitor/alerts/AlertSenders.h"', False),
    "drivers/kivo/Events.cpp": ('#include "monitor/events/CFtpServer.h"', True),
    "drivers/kivo/ui/Dialog.cpp": ('#include "steward/app/Doc.h"', True),
    "drivers/kivo/Ptz.cpp": ('#include "common/config/Names.h"', False),
    "drivers/kivo/tests/Upload.cpp": ('#include "monitor/events/CFtpServer.h"', False),
}


def run(root):
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return result.returncode, result.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        code, _ = run(root)
        if code != 2:
            failures.append(f"an empty tree gave exit {code}, not 2")
        for path, (line, _) in FILES.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write("#pragma once\n" + line + "\n")
        code, out = run(root)
        if code != 1:
            failures.append(f"the tree gave exit {code}, not 1")
        for path, (line, reported) in FILES.items():
            if (path in out) != reported:
                failures.append(f"{path} ({line}) {'not ' if reported else ''}reported")
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
