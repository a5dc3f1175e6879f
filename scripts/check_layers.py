#!/usr/bin/env python3
"""Checks that every folder of src/ includes only its own files and those of the folders below
it, in the order the layers are declared here, from the bottom up; folders on one floor do not
include each other. Prints each include that runs up or sideways and exits 1; a folder the order
does not name fails too, so a new folder has to be given its place.
Usage: check_layers.py SRC_DIR"""
import os
import re
import sys

LAYERS = [
    ["common"],
    ["platform", "server"],
    ["bridge"],
    ["packs", "files", "account"],
    ["speech", "llm", "storage"],
    ["windows"],
    ["app"],
    ["gtk"],
    ["."],  # the launcher, main.cpp
]
FLOOR = {folder: floor for floor, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main(src):
    problems = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        folder = os.path.relpath(root, src)
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            if folder not in FLOOR:
                problems.append(f"{path}: the folder '{folder}' has no layer")
                continue
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = os.path.dirname(match.group(1)) or "."
                    if target == folder or target not in FLOOR:
                        continue
                    if FLOOR[target] >= FLOOR[folder]:
                        way = "sideways" if FLOOR[target] == FLOOR[folder] else "up"
                        problems.append(f"{path}:{number}: {folder} includes {match.group(1)}, {way}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers: " +
              " < ".join("/".join(floor) for floor in LAYERS))
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
