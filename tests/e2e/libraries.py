"""The optional libraries of a build, for the cases that need one."""
import os

# The names of the optional libraries, as the build's optional_libraries.txt
# writes them, and the text a case skipped without one gives.
LIBRARY_NAMES = {"sqlite": "SQLite", "libzip": "libzip", "chafa": "libchafa", "jpeg": "libjpeg",
                 "mecab": "MeCab"}


def built_without(ctx, *names):
    """Why a case that needs these optional libraries cannot run on this
    build (None when it can): a name is a library the case needs, `!name` one
    it needs the build to be without (a case of what dic does without it).
    The build folder's optional_libraries.txt names each library on or off (a
    build without the file has them all)."""
    path = os.path.join(ctx["bin"], "optional_libraries.txt")
    off = set()
    if os.path.exists(path):
        for line in _read(path).splitlines():
            name, _, state = line.partition(" ")
            if state.strip() == "off":
                off.add(name)
    for name in names:
        if name.lstrip("!") not in LIBRARY_NAMES:
            raise ValueError(f"no optional library named {name!r}")
    missing = [LIBRARY_NAMES[n] for n in names if n in off]
    present = [LIBRARY_NAMES[n[1:]] for n in names if n.startswith("!") and n[1:] not in off]
    if missing:
        return "built without " + " and ".join(missing)
    if present:
        return "built with " + " and ".join(present)
    return None


def _read(path):
    with open(path) as f:
        return f.read()
