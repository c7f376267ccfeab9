#!/usr/bin/env python3
"""Line coverage as one "FILE LINE COUNT" line per executable source line,
FILE relative to a root, sorted, so that two runs compare with diff.

    coverage_lines.py gcovr ROOT REPORT.json   gcovr's --json report
    coverage_lines.py llvm-cov ROOT SHOW.txt   `llvm-cov show` of several files
    coverage_lines.py marked ROOT SOURCE...    "FILE LINE" of each line that
                                               ends with "// not covered"
"""

import json
import os
import re
import sys

MARK = "// not covered"


def relative(root, path):
    return os.path.relpath(os.path.join(root, path), root)


def gcovr_lines(root, report):
    with open(report, encoding="utf-8") as handle:
        data = json.load(handle)
    for entry in data["files"]:
        for line in entry["lines"]:
            if line.get("gcovr/noncode"):
                continue
            yield relative(root, entry["file"]), line["line_number"], line["count"]


# `llvm-cov show` of several files: a "PATH:" heading before each, then
# "  LINE|  COUNT|source" with COUNT blank on lines that are not code.
SHOW_LINE = re.compile(r"^\s*(\d+)\|\s*([0-9.]+[kMGTPEZY]?)?\|")


def count_value(text):
    scale = {"k": 10**3, "M": 10**6, "G": 10**9}
    if text[-1] in scale:
        raise SystemExit(f"count {text} is rounded; the suite is meant to stay small")
    return int(text)


def llvm_cov_lines(root, show):
    current = None
    with open(show, encoding="utf-8") as handle:
        for raw in handle:
            line = raw.rstrip("\n")
            if line.endswith(":") and os.path.isabs(line[:-1]):
                current = relative(root, line[:-1])
                continue
            match = SHOW_LINE.match(line)
            if current is None or not match or match.group(2) is None:
                continue
            yield current, int(match.group(1)), count_value(match.group(2))


def marked_lines(root, sources):
    for source in sources:
        with open(source, encoding="utf-8") as handle:
            for number, line in enumerate(handle, start=1):
                if line.rstrip().endswith(MARK):
                    yield relative(root, os.path.abspath(source)), number


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    mode, root = argv[1], os.path.abspath(argv[2])
    if mode == "gcovr":
        rows = [f"{f} {n} {c}" for f, n, c in gcovr_lines(root, argv[3])]
    elif mode == "llvm-cov":
        rows = [f"{f} {n} {c}" for f, n, c in llvm_cov_lines(root, argv[3])]
    elif mode == "marked":
        rows = [f"{f} {n}" for f, n in marked_lines(root, argv[3:])]
    else:
        raise SystemExit(f"unknown mode {mode}\n{__doc__}")
    rows.sort(key=lambda row: (row.split()[0], int(row.split()[1])))
    sys.stdout.write("".join(row + "\n" for row in rows))


if __name__ == "__main__":
    main(sys.argv)
