#!/usr/bin/python3
"""Checks that the libraries stand in layers: no source (tests aside) includes a header of a layer
above its own. Usage: check_layers.py SOURCE_TREE. Prints each include that points up; exit 1 if any.

The layers, bottom first: platform/; common/driverapi/ (the driver contract); the rest of common/;
drivers/. A folder may include its own layer and those below it."""
import os
import re
import sys

# Folder prefix -> the include prefixes it may use (checked in order, first match wins).
RULES = [
    ("platform/", ("platform/",)),
    ("common/driverapi/", ("platform/", "common/driverapi/")),
    ("common/", ("platform/", "common/")),
    ("drivers/", ("platform/", "common/", "drivers/")),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main(root):
    bad = []
    for folder, allowed in RULES:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            # Tests and fuzz targets may reach across: they put the layers together.
            dirnames[:] = [d for d in dirnames if d not in ("tests", "fuzz")]
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/") + "/"
            # A deeper rule of its own (common/driverapi/) is checked by that rule.
            if any(rel_dir.startswith(f) and len(f) > len(folder) for f, _ in RULES if f.startswith(folder)):
                continue
            for name in filenames:
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if "/" not in target:
                        continue  # beside the file
                    if not target.startswith(allowed):
                        bad.append(f"{rel_dir}{name}: includes \"{target}\"")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
