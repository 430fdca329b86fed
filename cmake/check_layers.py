#!/usr/bin/python3
"""Checks that the libraries stand in layers: no source (tests aside) includes a header of a layer
above its own. Usage: check_layers.py SOURCE_TREE. Prints each include that points up; exit 1 if any,
2 if the tree holds no source of a layer (a wrong path must not pass as a clean tree).

The layers, bottom first: platform/; common/driverapi/ (the driver contract); the rest of common/;
drivers/. A folder may include its own layer and those below it."""
import os
import posixpath
import re
import sys

# Folder prefix -> the include prefixes it may use (checked in order, first match wins).
RULES = [
    ("platform/", ("platform/",)),
    ("common/driverapi/", ("platform/", "common/driverapi/")),
    ("common/", ("platform/", "common/")),
    ("drivers/", ("platform/", "common/", "drivers/")),
]
# The tree's top folders: an include <...> naming one of them is the project's own.
PROJECT_FOLDERS = ("platform", "common", "drivers", "lang", "monitor", "steward", "browser", "caretaker",
                   "tools", "tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]', re.M)


def project_target(rel_dir, quote, target):
    """The include as a path from the tree's root, or None when it is not one of the project's
    headers in another folder (a system header, or a file beside the including one)."""
    if target.startswith(("./", "../")):
        return posixpath.normpath(posixpath.join(rel_dir, target))
    if "/" not in target:
        return None
    if quote == "<" and target.split("/", 1)[0] not in PROJECT_FOLDERS:
        return None
    return target


def main(root):
    bad = []
    checked = 0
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
                if not name.endswith((".h", ".hpp", ".c", ".cc", ".cpp", ".inc")):
                    continue
                checked += 1
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for quote, target in INCLUDE.findall(text):
                    resolved = project_target(rel_dir, quote, target)
                    if resolved is not None and not resolved.startswith(allowed):
                        bad.append(f"{rel_dir}{name}: includes \"{target}\"")
    if checked == 0:
        print(f"no sources of the layers under {root}")
        return 2
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
