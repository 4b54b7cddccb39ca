#!/usr/bin/env python3
"""Checks every project #include of the tracked sources against the folder graph.

The graph (CONTRIBUTING.md, "Which folder includes which") says which
folders a folder's code may include. Test code (x_test.cpp, tests/, the
test doubles in testing/, fuzz/, bench/) may include any folder; no other
code includes test code. The pure folders (codec/) include no system header
either. Prints every include the graph does not allow and exits with status
1 if there is one.
"""

import re
import subprocess
import sys

# The folders a folder's code may include, besides its own.
ALLOWED = {
    "codec": set(),
    "platform": {"codec"},
    "screen": {"platform", "codec"},
    "book": {"platform", "codec"},
    "search": {"book", "platform", "codec"},
    "text": {"search", "book", "platform", "codec"},
    "control": {"text", "search", "book", "screen", "platform", "codec"},
    "fonttools": {"screen", "platform", "codec"},
    "server": {"control", "text", "search", "book", "platform", "codec"},
    "authoring": {"control", "text", "search", "book", "screen", "platform", "codec"},
}

TEST_FOLDERS = {"tests", "testing", "fuzz", "bench"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")

# Folders whose code calls no system service: the C++ library's own headers
# (<string>, <cstdint>: no ".h", no folder) are all they include.
PURE = {"codec"}


def layer(path):
    """The layer of a file or an included header, or None when it has none."""
    if "/" not in path:
        return None
    return path.split("/", 1)[0]


def is_test_code(path):
    return path.endswith("_test.cpp") or layer(path) in TEST_FOLDERS


def check(path, line_number, header):
    """The reason the include is not allowed, or None."""
    target = layer(header)
    if target is None:
        return "names no folder"
    if target not in ALLOWED and target not in TEST_FOLDERS:
        return "names a folder the graph does not know"
    if is_test_code(path):
        return None
    if target in TEST_FOLDERS:
        return "is test code"
    source = layer(path)
    if source not in ALLOWED:
        return "is in a folder the graph does not know"
    if target == source or target in ALLOWED[source]:
        return None
    return "runs against the graph (%s over %s)" % (
        source,
        ", ".join(sorted(ALLOWED[source])) or "nothing",
    )


def main():
    files = subprocess.run(
        ["git", "ls-files", "*.cpp", "*.h"], check=True, capture_output=True, text=True
    ).stdout.split()
    faults = 0
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for n, text in enumerate(f, 1):
                m = SYSTEM_INCLUDE.match(text)
                if m and layer(path) in PURE and not is_test_code(path):
                    if "." in m.group(1) or "/" in m.group(1):
                        print("%s:%d: #include <%s> is a system header in %s/"
                              % (path, n, m.group(1), layer(path)))
                        faults += 1
                    continue
                m = INCLUDE.match(text)
                if not m:
                    continue
                why = check(path, n, m.group(1))
                if why:
                    print('%s:%d: #include "%s" %s' % (path, n, m.group(1), why))
                    faults += 1
    if faults:
        print("%d include(s) against the graph in CONTRIBUTING.md" % faults, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
