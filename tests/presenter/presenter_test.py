"""The window and terminal presenters as a user meets them, driven by
presenter_demo (tests/presenter/presenter_demo.cpp).

  presenter_test.py window --bin BUILD [--src SRC]  # under Xvfb: screenshots, keys, closing;
                                          # sixel graphics in xterm, kitty graphics
                                          # in kitty
  presenter_test.py terminal --bin BUILD  # in tmux: the picture, the size notice,
                                          # the terminal restored after each way out

With the font viewers built, gaijiview and gaijishow are run through the
window and gaijiview through the terminal too, each picture compared with
the PNG presenter's. The window test is skipped (status 77) only when Xvfb
cannot be started.
"""
import argparse
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

SKIP = 77
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def wait_for(predicate, timeout_s=30.0):
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except OSError:
        return []


def read_ppm(data):
    """Width, height and the RGB bytes of a binary PPM."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[pos + 1:]


class Demo:
    """presenter_demo in the background, with its keys file."""

    def __init__(self, bin_dir, tmp, name, args, env, popen=True):
        self.keys = os.path.join(tmp, name + ".keys")
        if os.path.exists(self.keys):
            os.unlink(self.keys)
        self.argv = [os.path.join(bin_dir, "presenter_demo"), "--keys", self.keys] + args
        self.proc = None
        if popen:
            self.proc = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def lines(self):
        return read_lines(self.keys)

    def words(self):
        """The keystroke words written down."""
        return [w for w in self.lines()
                if len(w) == 4 and all(c in "0123456789ABCDEF" for c in w)]

    def wait_line(self, line, timeout_s=30.0):
        return wait_for(lambda: line in self.lines(), timeout_s)

    def pid(self):
        lines = self.lines()
        return int(lines[0].split()[1]) if lines and lines[0].startswith("pid ") else None

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def expected_picture(bin_dir, tmp, mode, inverted):
    path = os.path.join(tmp, "expected-%s-%d.ppm" % (mode, inverted))
    subprocess.run([os.path.join(bin_dir, "presenter_demo"), "--mode", mode,
                    "--inverted", str(inverted), "--dump", path], check=True)
    with open(path, "rb") as f:
        return read_ppm(f.read())


# ---- The window, under Xvfb ----

class Xlib:
    """The few Xlib calls that send a window the window manager's close
    request (WM_DELETE_WINDOW), as clicking its close button does."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 24)]

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)

    def bind_keysym(self, keysym):
        """Binds the keysym to a keycode that has none, for good: xdotool
        binds one only while it types, and a loaded window may read the key
        after the binding is gone. Returns the keycode, or None."""
        low, high = ctypes.c_int(), ctypes.c_int()
        self.x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int)]
        self.x.XDisplayKeycodes(self.display, ctypes.byref(low), ctypes.byref(high))
        per = ctypes.c_int()
        self.x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        self.x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_int)]
        count = high.value - low.value + 1
        syms = self.x.XGetKeyboardMapping(self.display, low.value, count, ctypes.byref(per))
        free = None
        for code in range(high.value, low.value - 1, -1):
            row = [syms[(code - low.value) * per.value + i] for i in range(per.value)]
            if not any(row):
                free = code
                break
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XFree(syms)
        if free is None:
            return None
        self.x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        bound = (ctypes.c_ulong * 1)(keysym)
        self.x.XChangeKeyboardMapping(self.display, free, 1, bound, 1)
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XSync(self.display, 0)
        return free

    def close_window(self, window):
        event = Xlib.ClientMessage()
        event.type = 33  # ClientMessage
        event.send_event = 1
        event.display = self.display
        event.window = window
        event.message_type = self.x.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self.x.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.display)

    def __del__(self):
        if getattr(self, "display", None):
            self.x.XCloseDisplay(self.display)


def start_xvfb(width, height):
    """Starts Xvfb on a free display; (process, ":N") or None."""
    if shutil.which("Xvfb") is None:
        return None
    read_fd, write_fd = os.pipe()
    try:
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "%dx%dx24" % (width, height), "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    except OSError:
        return None
    os.close(write_fd)
    number = b""
    end = time.monotonic() + 10
    while time.monotonic() < end and not number.endswith(b"\n"):
        r, _, _ = select.select([read_fd], [], [], 0.2)
        if r:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        if proc.poll() is not None:
            break
    os.close(read_fd)
    if not number.strip().isdigit():
        proc.kill()
        proc.wait()
        return None
    return proc, ":" + number.strip().decode()


def window_of(pid, env, name="presenter_demo"):
    """The id of the shown window of the process, titled with its name."""
    found = []

    def look():
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                            "--name", name], env=env, capture_output=True, text=True)
        found[:] = r.stdout.split()
        return bool(found)

    return int(found[-1]) if wait_for(look) else None


def window_size(window, env):
    r = subprocess.run(["xdotool", "getwindowgeometry", str(window)], env=env, capture_output=True,
                       text=True)
    for line in r.stdout.splitlines():
        if "Geometry:" in line:
            w, h = line.split()[-1].split("x")
            return int(w), int(h)
    return None


def screenshot(window, env, allow_fail=False):
    """The window's picture as (width, height, RGB bytes); None when the
    window is gone and allow_fail is set."""
    r = subprocess.run(["xwd", "-id", str(window), "-silent"], env=env, capture_output=True)
    if r.returncode != 0:
        if allow_fail:
            return None
        raise RuntimeError("xwd -id %s: %s" % (window, r.stderr.decode(errors="replace")))
    xwd = r.stdout
    ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True,
                         check=True).stdout
    return read_ppm(ppm)


def crop(shot, x0, y0, w, h):
    sw, sh, sdata = shot
    rows = [sdata[((y0 + y) * sw + x0) * 3:((y0 + y) * sw + x0 + w) * 3] for y in range(h)]
    return w, h, b"".join(rows)


def compare_scaled(shot, expected, scale_x, scale_y):
    """The first pixel (x, y) where the screenshot differs from the expected
    picture enlarged by the factors, or None."""
    sw, sh, sdata = shot
    ew, eh, edata = expected
    if (sw, sh) != (ew * scale_x, eh * scale_y):
        return ("size", sw, sh)
    for y in range(sh):
        erow = edata[(y // scale_y) * ew * 3:(y // scale_y + 1) * ew * 3]
        # The row enlarged horizontally, compared at once.
        wide = b"".join(erow[i:i + 3] * scale_x for i in range(0, len(erow), 3))
        srow = sdata[y * sw * 3:(y + 1) * sw * 3]
        if srow != wide:
            for x in range(sw):
                if srow[x * 3:x * 3 + 3] != wide[x * 3:x * 3 + 3]:
                    return (x, y)
    return None


# Keys sent with xdotool and the keystroke words the window must give.
WINDOW_KEYS = [
    ("a", "1E61"), ("A", "1E41"), ("Return", "1C0D"), ("BackSpace", "0E08"), ("Tab", "0F09"),
    ("shift+Tab", "0F00"), ("F1", "3B00"), ("F10", "4400"), ("Up", "4800"), ("Down", "5000"),
    ("Left", "4B00"), ("Right", "4D00"), ("Prior", "4900"), ("Next", "5100"), ("Home", "4700"),
    ("End", "4F00"), ("Insert", "5200"), ("Delete", "5300"), ("ctrl+a", "1E01"), ("alt+x", "2D00"),
    ("space", "3920"), ("slash", "352F"), ("1", "0231"), ("exclam", "0221"), ("KP_Enter", "1C0D"),
]


def window_run(bin_dir, tmp, env, mode, screen, expect_scale):
    """One run of the demo in a window: its picture at the expected scale,
    the picture after a present, after being hidden and shown again, keys."""
    aspect = 2 if mode == "70" else 1
    demo = Demo(bin_dir, tmp, "window" + mode, ["--mode", mode], env)
    try:
        if not check(demo.wait_line("ready"), "window %s: the demo starts" % mode):
            print(demo.proc.stderr.read().decode() if demo.proc.poll() is not None else "")
            return
        window = window_of(demo.proc.pid, env)
        if not check(window is not None, "window %s: a window is shown" % mode):
            return
        expected = expected_picture(bin_dir, tmp, mode, 0)
        size = window_size(window, env)
        check(size == (640 * expect_scale, expected[1] * aspect * expect_scale),
              "window %s on %s: size %s, scale %d expected" % (mode, screen, size, expect_scale))
        diff = compare_scaled(screenshot(window, env), expected, expect_scale,
                              expect_scale * aspect)
        check(diff is None, "window %s: picture differs at %s" % (mode, diff))

        # A new picture (the pattern inverted) replaces the old one.
        subprocess.run(["xdotool", "key", "--window", str(window), "n"], env=env, check=True)
        check(demo.wait_line("shown"), "window %s: n is handled" % mode)
        time.sleep(0.2)
        inverted = expected_picture(bin_dir, tmp, mode, 1)
        diff = compare_scaled(screenshot(window, env), inverted, expect_scale,
                              expect_scale * aspect)
        check(diff is None, "window %s: new picture differs at %s" % (mode, diff))

        # Unmapped and mapped again, the window paints its picture again.
        subprocess.run(["xdotool", "windowunmap", "--sync", str(window)], env=env, check=True)
        subprocess.run(["xdotool", "windowmap", "--sync", str(window)], env=env, check=True)
        time.sleep(0.3)
        diff = compare_scaled(screenshot(window, env), inverted, expect_scale,
                              expect_scale * aspect)
        check(diff is None, "window %s: repainted picture differs at %s" % (mode, diff))

        # Made smaller by the window system, the window shows the picture at
        # the largest factor that fits, centred on black.
        if mode == "12" and expect_scale == 2:
            subprocess.run(["xdotool", "windowsize", "--sync", str(window), "700", "500"], env=env,
                           check=True)
            time.sleep(0.3)
            shot = screenshot(window, env)
            check(shot[:2] == (700, 500), "window: resized to %s" % (shot[:2],))
            diff = compare_scaled(crop(shot, 30, 10, 640, 480), inverted, 1, 1)
            check(diff is None, "window: picture in the resized window differs at %s" % (diff,))
            check(shot[2][:3] == b"\0\0\0", "window: black around the picture")

        # Keys, then Japanese text typed: あ from a key bound to it.
        before = len(demo.words())
        for key, _ in WINDOW_KEYS:
            subprocess.run(["xdotool", "key", "--window", str(window), key], env=env, check=True)
        check(Xlib(env["DISPLAY"]).bind_keysym(0x1003042) is not None, "a keycode for あ")
        subprocess.run(["xdotool", "key", "--window", str(window), "U3042"], env=env, check=True)
        want = [w for _, w in WINDOW_KEYS] + ["0082", "00A0"]
        wait_for(lambda: len(demo.words()) >= before + len(want))
        got = demo.words()[before:]
        check(got == want, "window %s keys: got %s, want %s" % (mode, got, want))

        # Closing the window: next_key() says so and the demo ends.
        Xlib(env["DISPLAY"]).close_window(window)
        check(demo.wait_line("closed"), "window %s: closing the window is reported" % mode)
        try:
            status = demo.proc.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 3, "window %s: status %s after closing, 3 expected" % (mode, status))
    finally:
        demo.stop()


def find_picture(shot, expected, tolerance, limit=200):
    """The offset (x, y) at which the expected picture stands in the
    screenshot (judged by a grid of its pixels), within limit pixels of its
    top left, or None."""
    sw, sh, sdata = shot
    ew, eh, edata = expected

    def near(a, b):
        return all(abs(a[i] - b[i]) <= tolerance for i in range(3))

    def pixel(data, width, x, y):
        i = (y * width + x) * 3
        return data[i:i + 3]

    for oy in range(min(limit, sh - eh + 1)):
        for ox in range(min(limit, sw - ew + 1)):
            if all(near(pixel(sdata, sw, ox + x, oy + y), pixel(edata, ew, x, y))
                   for y in range(1, eh, 11) for x in range(1, ew, 13)):
                return ox, oy
    return None


def graphics_terminal(bin_dir, tmp, env, label, argv, tolerance):
    """The terminal presenter in a terminal with graphics (argv starts it
    with the command that follows): the terminal says which graphics it has,
    and its own decoder shows the picture, then the picture that replaces it."""
    if shutil.which(argv[0]) is None:
        check(False, "%s is not installed (sh scripts/deps.sh --test)" % argv[0])
        return
    demo = Demo(bin_dir, tmp, label, [], None, popen=False)
    term_env = dict(env, LIBGL_ALWAYS_SOFTWARE="1")
    term = subprocess.Popen(argv + ["env", "DICSCREEN=terminal", demo.argv[0]] + demo.argv[1:],
                            env=term_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not check(demo.wait_line("ready"), "%s: the demo starts" % label):
            return
        found = []

        def look():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(term.pid)],
                               env=env, capture_output=True, text=True)
            found[:] = r.stdout.split()
            return bool(found)

        if not check(wait_for(look), "%s: its window is found" % label):
            return
        window = int(found[-1])

        def shows(expected):
            place = []
            wait_for(lambda: place.append(find_picture(screenshot(window, env), expected,
                                                       tolerance)) or place[-1] is not None)
            if not check(place and place[-1] is not None, "%s: the picture is shown" % label):
                return
            ox, oy = place[-1]
            sw, sh, sdata = screenshot(window, env)
            ew, eh, edata = expected
            bad = None
            for y in range(eh):
                srow = sdata[((oy + y) * sw + ox) * 3:((oy + y) * sw + ox + ew) * 3]
                erow = edata[y * ew * 3:(y + 1) * ew * 3]
                if any(abs(a - b) > tolerance for a, b in zip(srow, erow)):
                    bad = next((x, y) for x in range(ew)
                               if any(abs(srow[x * 3 + i] - erow[x * 3 + i]) > tolerance
                                      for i in range(3)))
                    break
            check(bad is None, "%s: the picture differs at %s" % (label, bad))

        shows(expected_picture(bin_dir, tmp, "12", 0))
        # Terminals may take no synthetic key events: keys are typed into the
        # focus.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=env, check=True)
        subprocess.run(["xdotool", "key", "n"], env=env, check=True)
        check(demo.wait_line("shown"), "%s: n is handled" % label)
        shows(expected_picture(bin_dir, tmp, "12", 1))
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        check(demo.wait_line("done"), "%s: Escape ends the demo" % label)
    finally:
        if term.poll() is None:
            term.terminate()
        term.wait()


def viewers_built(src_dir):
    """The font viewers are there to run (not the placeholders of an early
    build)."""
    return os.path.exists(os.path.join(src_dir, "fonttools", "gaiji_font.h"))


def viewer_reference(bin_dir, src_dir, tmp, tool):
    """A font of the sample glyphs, and the viewer's first picture of it as
    the PNG presenter writes it (as RGB)."""
    font = os.path.join(tmp, "glyphs.fnt")
    if not os.path.exists(font):
        subprocess.run([os.path.join(bin_dir, "dicbook"), "font",
                        os.path.join(src_dir, "sample", "glyphs.txt"), font], check=True,
                       capture_output=True)
    png = os.path.join(tmp, tool + "-ref%d.png")
    subprocess.run([os.path.join(bin_dir, tool)], input=b"glyphs.fnt\n", cwd=tmp,
                   env=dict(os.environ, DICSCREEN="png:" + png), capture_output=True, timeout=60)
    ppm = subprocess.run(["convert", png % 1, "ppm:-"], capture_output=True, check=True).stdout
    return read_ppm(ppm)


def viewer_in_window(bin_dir, src_dir, tmp, env, tool, scale):
    """gaijiview (mode 12h) or gaijishow (mode 70h, line-doubled) in the window:
    the same picture as the PNG presenter's, enlarged; keys typed into the
    window answer it."""
    aspect = 2 if tool == "gaijishow" else 1
    expected = viewer_reference(bin_dir, src_dir, tmp, tool)
    proc = subprocess.Popen([os.path.join(bin_dir, tool)], cwd=tmp, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        # The font name is asked in text mode, on standard input; standard
        # input stays open, so the keys can only come from the window.
        proc.stdin.write(b"glyphs.fnt\n")
        proc.stdin.flush()
        shot = []

        def shows():
            # The window is looked for again each time: the one first seen may
            # give way to another while the viewer starts.
            window = window_of(proc.pid, env, tool)
            picture = screenshot(window, env, allow_fail=True) if window else None
            shot[:] = [window, picture]
            return picture is not None and \
                compare_scaled(picture, expected, scale, scale * aspect) is None

        wait_for(shows)
        window, picture = shot
        if not check(picture is not None, "%s: a window is shown" % tool):
            return
        diff = compare_scaled(picture, expected, scale, scale * aspect)
        check(diff is None, "%s in the window: differs from its PNG picture at %s" % (tool, diff))
        keys = ["minus", "1", "Return"] if tool == "gaijiview" else ["space"]
        for key in keys:
            subprocess.run(["xdotool", "key", "--window", str(window), key], env=env, check=True)
        try:
            status = proc.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, "%s: keys typed into the window end it (status %s)" % (tool, status))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def window_main(bin_dir, src_dir):
    with tempfile.TemporaryDirectory() as tmp:
        # A display that takes the picture twice enlarged, and one that takes
        # it only at its own size (the window is never smaller).
        for screen, runs in (((1280, 1024), (("12", 2), ("70", 2))), ((800, 600), (("12", 1),))):
            started = start_xvfb(*screen)
            if started is None:
                print("SKIP: Xvfb cannot be started here")
                return SKIP
            xvfb, display = started
            env = dict(os.environ, DISPLAY=display, DICSCREEN="window")
            env.pop("WAYLAND_DISPLAY", None)
            try:
                for mode, scale in runs:
                    window_run(bin_dir, tmp, env, mode, "%dx%d" % screen, scale)
                if screen == (1280, 1024) and viewers_built(src_dir):
                    viewer_in_window(bin_dir, src_dir, tmp, env, "gaijiview", 2)
                    viewer_in_window(bin_dir, src_dir, tmp, env, "gaijishow", 2)
                if screen == (1280, 1024):
                    # 110 x 40 cells of xterm's 6 x 13 font, 800 x 600 pixels of
                    # kitty's window: the picture at its own size. Sixel colour
                    # registers are set in percent: within 3 of each value.
                    graphics_terminal(bin_dir, tmp, env, "xterm (sixel)",
                                      ["xterm", "-ti", "vt340", "-geometry", "110x40+0+0", "-e"], 3)
                    graphics_terminal(bin_dir, tmp, env, "kitty",
                                      ["kitty", "-o", "remember_window_size=no",
                                       "-o", "initial_window_width=800",
                                       "-o", "initial_window_height=600", "-o", "font_size=8"], 0)
            finally:
                xvfb.terminate()
                xvfb.wait()
        # Without a display the window presenter is not chosen.
        env = dict(os.environ, DICSCREEN="window")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        r = subprocess.run([os.path.join(bin_dir, "presenter_demo")], env=env,
                           input=b"\x1b", capture_output=True, timeout=30)
        check(b"DICSCREEN: no window screen here" in r.stderr,
              "no display: the window is refused (%r)" % r.stderr)
    return 1 if failures else 0


# ---- The terminal, in tmux ----

class Tmux:
    count = 0

    def __init__(self, tmp, cols, rows):
        Tmux.count += 1
        self.socket = os.path.join(tmp, "tmux-%d" % Tmux.count)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(cols), "-y", str(rows), "sh")
        self.tmux("set", "-g", "window-size", "manual")
        self.tmux("resize-window", "-x", str(cols), "-y", str(rows))
        self.tty = self.display("#{pane_tty}")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                              check=True, text=True).stdout

    def display(self, fmt):
        return self.tmux("display", "-p", fmt).strip()

    def stty(self):
        """stty -a without the size, which a test may change."""
        out = subprocess.run(["stty", "-a", "-F", self.tty], capture_output=True,
                             check=True, text=True).stdout
        return re.sub(r"rows \d+; columns \d+;", "", out)

    def run(self, command):
        self.tmux("send-keys", command, "Enter")

    def capture(self):
        return subprocess.run(["tmux", "-S", self.socket, "capture-pane", "-p", "-e", "-N"],
                              capture_output=True, check=True).stdout.decode()

    def kill(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def parse_sgr_cells(line):
    """The cells of a captured line: (character, foreground, background),
    the colours as (r, g, b) or None for the default."""
    cells = []
    fg = bg = None
    i = 0
    while i < len(line):
        if line[i] == "\x1b" and line[i + 1:i + 2] == "[":
            end = i + 2
            while end < len(line) and not line[end].isalpha():
                end += 1
            params = [int(p) if p else 0 for p in line[i + 2:end].split(";")]
            if line[end] == "m":
                j = 0
                while j < len(params):
                    p = params[j]
                    if p == 0:
                        fg = bg = None
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    elif p in (38, 48) and j + 4 < len(params) and params[j + 1] == 2:
                        colour = tuple(params[j + 2:j + 5])
                        if p == 38:
                            fg = colour
                        else:
                            bg = colour
                        j += 4
                    j += 1
            i = end + 1
            continue
        cells.append((line[i], fg, bg))
        i += 1
    return cells


def pixels_from_blocks(capture, top, left, width, text_rows):
    """The pixels shown by half blocks at (top, left), 0-based: a list of
    rows of (r, g, b)."""
    lines = capture.split("\n")
    pixels = []
    for r in range(text_rows):
        cells = parse_sgr_cells(lines[top + r]) if top + r < len(lines) else []
        upper, lower = [], []
        for x in range(width):
            ch, fg, bg = cells[left + x] if left + x < len(cells) else (" ", None, None)
            if ch == "\u2580":
                upper.append(fg)
                lower.append(bg)
            else:
                upper.append(bg)
                lower.append(bg)
        pixels += [upper, lower]
    return pixels


def pixels_from_spaces(capture, top, left, width, height):
    """The pixels shown by pairs of coloured spaces at (top, left), 0-based:
    a list of rows of (r, g, b); a pair whose two cells differ shows as
    None."""
    lines = capture.split("\n")
    pixels = []
    for y in range(height):
        cells = parse_sgr_cells(lines[top + y]) if top + y < len(lines) else []
        row = []
        for x in range(width):
            pair = cells[left + 2 * x:left + 2 * x + 2]
            ok = len(pair) == 2 and pair[0][0] == pair[1][0] == " " and pair[0][2] == pair[1][2]
            row.append(pair[0][2] if ok else None)
        pixels.append(row)
    return pixels


def expected_rows(expected, aspect):
    w, h, data = expected
    rows = []
    for y in range(h * aspect):
        row = data[(y // aspect) * w * 3:(y // aspect + 1) * w * 3]
        rows.append([tuple(row[i:i + 3]) for i in range(0, len(row), 3)])
    return rows


class FakeTerminal:
    """A pseudo-terminal whose master side plays the terminal: it answers the
    graphics queries as it is told, and keeps all the program wrote."""

    QUERY_END = b"\x1b[c"

    def __init__(self, argv, env, answer, cols=100, rows=40, px_w=1000, px_h=800):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, px_w, px_h))
        self.slave_name = os.ttyname(slave)
        self.before = self.stty()

        def child_setup():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     preexec_fn=child_setup, close_fds=True)
        os.close(slave)
        self.answer = answer
        self.output = b""
        self.answered = False

    def stty(self):
        # O_NOCTTY: where the test leads a session without a terminal (as under
        # setsid), a plain open would make it its own, and the program could
        # not then take it as its controlling terminal.
        tty = os.open(self.slave_name, os.O_RDONLY | os.O_NOCTTY)
        try:
            return subprocess.run(["stty", "-a"], stdin=tty, capture_output=True).stdout
        finally:
            os.close(tty)

    def pump(self, timeout_s):
        """Reads what the program writes for a while, answering the query."""
        end = time.monotonic() + timeout_s
        while time.monotonic() < end:
            r, _, _ = select.select([self.master], [], [], 0.02)
            if not r:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.output += data
            if not self.answered and self.QUERY_END in self.output:
                self.answered = True
                if self.answer is not None:
                    os.write(self.master, self.answer)

    def read_until(self, needle, timeout_s=30):
        end = time.monotonic() + timeout_s
        while needle not in self.output and time.monotonic() < end:
            self.pump(0.05)
        return needle in self.output

    def finish(self):
        os.write(self.master, b"\x1b")
        end = time.monotonic() + 30
        while self.proc.poll() is None and time.monotonic() < end:
            self.pump(0.05)
        self.pump(0.1)
        if self.proc.poll() is None:
            self.proc.kill()
        status = self.proc.wait()
        after = self.stty()
        os.close(self.master)
        return status, after


# How the terminal answers and what the presenter must then send: the query
# answered by kitty, by a VT340 (sixel, through XTSMGRAPHICS at most 1000 x
# 1000), by a terminal without graphics, and not at all.
ANSWERS = [
    ("kitty", b"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", b"\x1b_Ga=T,f=24,s=640,v=480,", b"\x1b_Ga=d"),
    ("sixel", b"\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;22c", b"\x1bP0;1;0q\"1;1;640;480#",
     b"\x1b[?1049l"),
    ("blocks", b"\x1b[?64;1;2;6;9;15;18;21;22c", "\u2580".encode(), b"\x1b[?1049l"),
    ("silent", None, "\u2580".encode(), b"\x1b[?1049l"),
]


def terminal_answers(bin_dir):
    """The presenter asks the terminal and shows the picture in the form its
    answer allows, at the size its pixels allow; the modes are as before."""
    demo = os.path.join(bin_dir, "presenter_demo")
    # Half blocks are drawn in UTF-8 alone: the charset is not left to the locale.
    env = dict(os.environ, DICSCREEN="terminal", TERM="xterm-256color", DICCHARSET="UTF-8")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    for name, answer, shown, left in ANSWERS:
        term = FakeTerminal([demo], env, answer)
        check(term.read_until(FakeTerminal.QUERY_END), "%s: the terminal is asked" % name)
        check(term.read_until(shown), "%s: the picture is sent as %r" % (name, shown))
        status, after = term.finish()
        check(status == 0, "%s: Escape ends the demo (status %s)" % (name, status))
        check(term.output.endswith(left) or left in term.output[-200:],
              "%s: the screen is left with %r" % (name, left))
        check(after == term.before, "%s: stty -a unchanged" % name)


def terminal_without_half_blocks(bin_dir):
    """In a charset without the half block (EUC-JP, CP932) the picture is
    drawn in coloured spaces: nothing the terminal would read as UTF-8."""
    demo = os.path.join(bin_dir, "presenter_demo")
    for charset in ("EUC-JP", "CP932"):
        env = dict(os.environ, DICSCREEN="terminal", TERM="xterm-256color", DICCHARSET=charset)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        term = FakeTerminal([demo], env, ANSWERS[2][1])
        check(term.read_until(b"Too small for every pixel: needs 1280x480 cells"),
              "%s: the notice tells the cells of two spaces a pixel" % charset)
        status, after = term.finish()
        check(status == 0, "%s: Escape ends the demo (status %s)" % (charset, status))
        check(all(b < 0x80 for b in term.output), "%s: bytes beyond ASCII were sent" % charset)
        check(b"m  " in term.output, "%s: no coloured spaces" % charset)
        check(after == term.before, "%s: stty -a unchanged" % charset)


def terminal_main(bin_dir, src_dir):
    if shutil.which("tmux") is None:
        print("FAIL: tmux is not installed (sh scripts/deps.sh --test)")
        return 1
    terminal_answers(bin_dir)
    terminal_without_half_blocks(bin_dir)
    demo_path = os.path.join(bin_dir, "presenter_demo")
    with tempfile.TemporaryDirectory() as tmp:
        # A pane that takes every pixel: the picture, centred, pixel for pixel.
        for mode, aspect in (("12", 1), ("70", 2)):
            tmux = Tmux(tmp, 700, 250)
            try:
                before = tmux.stty()
                demo = Demo(bin_dir, tmp, "term" + mode, ["--mode", mode], None, popen=False)
                done = os.path.join(tmp, "done" + mode)
                tmux.run("DICSCREEN=terminal DICCHARSET=UTF-8 COLORTERM=truecolor %s --keys %s --mode %s; "
                         "echo $? > %s" % (demo_path, demo.keys, mode, done))
                check(demo.wait_line("ready"), "terminal %s: the demo starts" % mode)
                time.sleep(0.5)
                check(tmux.display("#{alternate_on} #{cursor_flag}") == "1 0",
                      "terminal %s: alternate screen, cursor hidden" % mode)
                expected = expected_picture(bin_dir, tmp, mode, 0)
                want = expected_rows(expected, aspect)
                top, left = (250 - 240) // 2, (700 - 640) // 2
                got = pixels_from_blocks(tmux.capture(), top, left, 640, 240)
                bad = next(((x, y) for y in range(len(want)) for x in range(640)
                            if got[y][x] != want[y][x]), None)
                check(bad is None, "terminal %s: picture differs at %s" % (mode, bad))
                tmux.tmux("send-keys", "a", "Escape")
                check(wait_for(lambda: os.path.exists(done)), "terminal %s: Escape ends" % mode)
                check(demo.words()[:2] == ["1E61", "011B"],
                      "terminal %s: keys from the keyboard %s" % (mode, demo.words()))
                time.sleep(0.2)
                check(tmux.display("#{alternate_on} #{cursor_flag}") == "0 1",
                      "terminal %s: main screen and cursor back after Escape" % mode)
                check(tmux.stty() == before, "terminal %s: stty -a unchanged" % mode)
            finally:
                tmux.kill()

        # A charset without the half block (EUC-JP): each pixel two coloured
        # spaces, the picture pixel for pixel in a pane of twice the cells
        # (where half blocks would show it enlarged twice, also as spaces).
        tmux = Tmux(tmp, 1300, 490)
        try:
            before = tmux.stty()
            demo = Demo(bin_dir, tmp, "euc", [], None, popen=False)
            done = os.path.join(tmp, "done-euc")
            tmux.run("DICSCREEN=terminal:blocks DICCHARSET=EUC-JP COLORTERM=truecolor %s --keys %s; "
                     "echo $? > %s" % (demo_path, demo.keys, done))
            check(demo.wait_line("ready"), "EUC-JP: the demo starts")
            want = expected_rows(expected_picture(bin_dir, tmp, "12", 0), 1)
            top, left = (490 - 480) // 2, (1300 - 1280) // 2
            got = []

            def shows_spaces():
                got[:] = [pixels_from_spaces(tmux.capture(), top, left, 640, 480)]
                return got[0] == want

            check(wait_for(shows_spaces, 10), "EUC-JP: the picture in coloured spaces differs")
            check("\u2580" not in tmux.capture(), "EUC-JP: a half block was drawn")
            tmux.tmux("send-keys", "Escape")
            check(wait_for(lambda: os.path.exists(done)), "EUC-JP: Escape ends")
            time.sleep(0.2)
            check(tmux.stty() == before, "EUC-JP: stty -a unchanged")
        finally:
            tmux.kill()

        if viewers_built(src_dir):
            # gaijiview in the terminal: the PNG presenter's picture, as blocks.
            expected = viewer_reference(bin_dir, src_dir, tmp, "gaijiview")
            tmux = Tmux(tmp, 700, 250)
            try:
                before = tmux.stty()
                tmux.run("cd %s && env -u DISPLAY -u WAYLAND_DISPLAY -u DICSCREEN "
                         "DICCHARSET=UTF-8 COLORTERM=truecolor %s" % (tmp, os.path.join(bin_dir, "gaijiview")))
                check(wait_for(lambda: "Font name:" in tmux.capture()), "gaijiview: asks the font")
                tmux.tmux("send-keys", "glyphs.fnt", "Enter")
                want = expected_rows(expected, 1)
                got = []

                def shows():
                    got[:] = [pixels_from_blocks(tmux.capture(), 5, 30, 640, 240)]
                    return got[0] == want

                check(wait_for(shows), "gaijiview in the terminal: differs from its PNG picture")
                tmux.tmux("send-keys", "--", "-1", "Enter")
                check(wait_for(lambda: tmux.display("#{alternate_on} #{cursor_flag}") == "0 1"),
                      "gaijiview: main screen and cursor back at its end")
                time.sleep(0.2)
                check(tmux.stty() == before, "gaijiview: stty -a unchanged")
            finally:
                tmux.kill()

        # A small pane: the picture reduced with a notice; every way out
        # restores the terminal.
        for way in ("Escape", "TERM", "INT", "HUP", "TSTP"):
            tmux = Tmux(tmp, 80, 24)
            try:
                before = tmux.stty()
                demo = Demo(bin_dir, tmp, "small" + way, [], None, popen=False)
                tmux.run("DICSCREEN=terminal:blocks DICCHARSET=UTF-8 %s --keys %s" % (demo_path, demo.keys))
                check(demo.wait_line("ready"), "small terminal: the demo starts")
                time.sleep(0.3)
                screen = tmux.capture()
                check("Too small for every pixel: needs 640x240 cells, has 80x24 (shown at 1/11)" in screen,
                      "small terminal: the notice is shown")
                check(screen.count("\u2580") > 500, "small terminal: a reduced picture is shown")
                pid = demo.pid()
                if way == "TSTP":
                    # Ctrl+Z: the shell gets the main screen and its modes back;
                    # fg brings the picture back.
                    tmux.tmux("send-keys", "C-z")
                    check(wait_for(lambda: tmux.display("#{alternate_on} #{cursor_flag}") ==
                                   "0 1"), "small terminal: main screen after Ctrl+Z")
                    time.sleep(0.2)
                    check(tmux.stty() == before, "small terminal: stty -a unchanged after Ctrl+Z")
                    tmux.run("fg")
                    check(wait_for(lambda: tmux.display("#{alternate_on} #{cursor_flag}") ==
                                   "1 0"), "small terminal: alternate screen after fg")
                    time.sleep(0.2)
                    screen = tmux.capture()
                    check(screen.count("\u2580") > 500 and "Too small" in screen,
                          "small terminal: the picture is drawn again after fg")
                    tmux.tmux("send-keys", "Escape")
                elif way == "Escape":
                    # A new size is followed at the next present.
                    tmux.tmux("resize-window", "-x", "100", "-y", "30")
                    tmux.tmux("send-keys", "n")
                    check(demo.wait_line("shown"), "small terminal: n is handled")
                    check(wait_for(lambda: "has 100x30 (shown at 1/9)" in tmux.capture()),
                          "small terminal: the new size is followed")
                    tmux.tmux("send-keys", "Escape")
                else:
                    os.kill(pid, getattr(signal, "SIG" + way))
                # The shell may not go on with the command line after a signal,
                # so the end is seen by the process going away.
                check(wait_for(lambda: not os.path.exists("/proc/%d" % pid)),
                      "small terminal: %s ends" % way)
                time.sleep(0.2)
                check(tmux.display("#{alternate_on} #{cursor_flag}") == "0 1",
                      "small terminal: main screen and cursor back after %s" % way)
                check(tmux.stty() == before, "small terminal: stty -a unchanged after %s" % way)
            finally:
                tmux.kill()
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("which", choices=["window", "terminal"])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--src", default=os.path.join(os.path.dirname(__file__), ".."))
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    src_dir = os.path.abspath(args.src)
    main_of = window_main if args.which == "window" else terminal_main
    status = main_of(bin_dir, src_dir)
    if status == 0:
        print("OK")
    return status


if __name__ == "__main__":
    sys.exit(main())
