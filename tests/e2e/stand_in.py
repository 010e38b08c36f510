"""Stand-ins for tellura-view and tellura-host that fail as a person would see a program fail,
so that each end-to-end case is shown to fail on the faults it is there to catch.

    /usr/bin/python3 stand_in.py NAME PROGRAM BUILD LAUNCHER [ARGUMENT...]

runs in place of PROGRAM (the built tellura-view or tellura-host) with its ARGUMENTs; BUILD is
the build tree, LAUNCHER the script that started this, which a registration names in place of
PROGRAM so that an opened file reaches the stand-in too.

    no_window       shows nothing, says on standard error that the source cannot be opened,
                    and exits 1
    early_exit_0    ends at once with status 0, having shown and written nothing
    short_picture_exit_0
                    without a display (or with --headless), the program run to its end, then
                    every picture it wrote of a stream (snapshot, Save As, Print) has its
                    lower half blacked out, as when its data did not all come; it exits 0 and
                    says nothing on standard error. With a display, the program
    black_picture_told
                    without a display (or with --headless), the program run to its end, its
                    words and exit status kept, then every picture it wrote of a stream is
                    black throughout, as when what came was left out of it. With a display,
                    the program
    garbled_picture_told
                    without a display (or with --headless), the program run to its end, its
                    words and exit status kept; when it exits with a failure, every picture
                    it wrote of a stream (a snapshot or Save As) has its colours inverted, as
                    when bytes of a failed reply are drawn as a picture. With a display, the
                    program
    blank_print     without a display (or with --headless), the program run to its end, its
                    words and exit status kept, then the page it printed (--print-pdf) holds a
                    white picture of the same size, as when the page is printed before the view
                    is drawn. With a display, the program
    half_size_print without a display (or with --headless), the program run to its end, its
                    words and exit status kept, then the page it printed (--print-pdf) holds
                    its picture at half its size, in the page's middle, as when the printer's
                    resolution is taken for the screen's twice over. With a display, the program
    black_window    the program, its windows black: what a person sees of a picture or a
                    window that is never drawn
    frozen_window   the program, which stops answering once its first window has drawn its
                    first frame
    second_message  the program, each of whose messages comes with a second one
    late_second_message, late_second_message_5s
                    the program, each of whose messages is told again 2.5 s (5 s) after it is
                    dismissed
    shifted_1px     the program, whose pictures (in its windows, and the snapshots it writes)
                    lie one pixel to the right of their place
    swapped_colours the program, whose pictures show red and blue swapped
    nameless_message
                    the program, whose messages leave out the name of the source they tell of
    wrong_way_pan   the program, whose arrow keys pan the view the wrong way
    still_after_pan the program, whose windows keep the pictures they showed before its first
                    pan (an arrow key, or a drag), while its read-out follows the view
    readout_1px_off the program, whose read-out names the position one screen pixel right of
                    the pointer

Those from black_window on are the program itself with one fault added, so they get as far as
it does; without a display (or with --headless) they are the program, but for the last two,
whose written pictures carry the fault too. Each fails at once or as soon as the program shows
its first window or message, so a case meets its fault early. All but black_window work from
within the program (stand_in_faults.cpp). SEEN_BY gives, for each, the kinds of check a case
makes (CHECK_KINDS) that see its fault.
"""

import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import zlib

_PR_SET_PDEATHSIG = 1


def no_window(program, build, launcher, args):
    source = args[args.index("--src") + 1] if "--src" in args[:-1] else \
        next((a for a in args if not a.startswith("--")), "")
    print(f"{os.path.basename(program)}: cannot open {source}: the file was not found",
          file=sys.stderr)
    sys.exit(1)


def early_exit_0(program, build, launcher, args):
    sys.exit(0)


def black_window(program, build, launcher, args):
    _with_cover(program, launcher, args)


def frozen_window(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "frozen_window")


def second_message(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "second_message")


def late_second_message(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "late_second_message")


def late_second_message_5s(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "late_second_message_5s")


def shifted_1px(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "shifted_1px", headless_too=True)


def swapped_colours(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "swapped_colours", headless_too=True)


def nameless_message(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "nameless_message")


def wrong_way_pan(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "wrong_way_pan")


def still_after_pan(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "still_after_pan")


def readout_1px_off(program, build, launcher, args):
    _with_fault(program, build, launcher, args, "readout_1px_off")


def garbled_picture_told(program, build, launcher, args):
    if not _headless(args) or "--register" in args or "--unregister" in args:
        _run_program(program, launcher, args)
    done = subprocess.run([program, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sys.stdout.buffer.write(done.stdout)
    sys.stderr.buffer.write(done.stderr)
    if done.returncode != 0 and any(re.match(r"(https?|jpip|wvxlet)://", a) for a in args):
        for option in ("--snapshot", "--save-as"):
            if option in args[:-1] and os.path.exists(args[args.index(option) + 1]):
                path = args[args.index(option) + 1]
                subprocess.run(["convert", path, "-negate", path], check=True)
    sys.exit(done.returncode)


def blank_print(program, build, launcher, args):
    _print_then(program, launcher, args, lambda path: _black_out(path, 0, fill=255))


def half_size_print(program, build, launcher, args):
    _print_then(program, launcher, args, lambda path: _reprint(path, 0.5))


def _print_then(program, launcher, args, change):
    """Without a display (or with --headless), runs the program to its end, its words and
    exit status kept, then makes `change` to the page it printed; otherwise becomes it."""
    if not _headless(args) or "--print-pdf" not in args[:-1]:
        _run_program(program, launcher, args)
    done = subprocess.run([program, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sys.stdout.buffer.write(done.stdout)
    sys.stderr.buffer.write(done.stderr)
    change(args[args.index("--print-pdf") + 1])
    sys.exit(done.returncode)


def short_picture_exit_0(program, build, launcher, args):
    _run_then_black_out(program, launcher, args, 0.5, subprocess.DEVNULL)
    sys.exit(0)


def black_picture_told(program, build, launcher, args):
    done = _run_then_black_out(program, launcher, args, 0, subprocess.PIPE)
    sys.stderr.buffer.write(done.stderr)
    sys.exit(done.returncode)


STAND_INS = {
    "black_window": black_window,
    "no_window": no_window,
    "second_message": second_message,
    "late_second_message": late_second_message,
    "late_second_message_5s": late_second_message_5s,
    "frozen_window": frozen_window,
    "early_exit_0": early_exit_0,
    "shifted_1px": shifted_1px,
    "swapped_colours": swapped_colours,
    "short_picture_exit_0": short_picture_exit_0,
    "nameless_message": nameless_message,
    "wrong_way_pan": wrong_way_pan,
    "still_after_pan": still_after_pan,
    "readout_1px_off": readout_1px_off,
    "black_picture_told": black_picture_told,
    "blank_print": blank_print,
    "half_size_print": half_size_print,
    "garbled_picture_told": garbled_picture_told,
}

# The kinds of check a case makes (the `sees` of case.check), each by what it looks at.
CHECK_KINDS = {
    "window": "a window or dialog of the program shows, titled, placed and laid out as it "
              "should be, and stays",
    "picture": "a picture, in a window or written to a file, is there and is the one expected",
    "told": "what the program tells: its messages on the screen (how many, their words) and "
            "its words on standard error",
    "exit": "the program's exit status",
    "answers": "the window answers: the screen reader reads it (so a check of a window or a "
               "message the screen reader finds may see this too), and keys, clicks and "
               "pointer moves do what they should",
}

# For each stand-in, the kinds of check that see its fault: a case caught on it only by a failed
# check of another kind has not caught it.
SEEN_BY = {
    "black_window": ("picture",),
    # Nothing shows and nothing is written; the words are not the program's, and it exits 1.
    "no_window": ("window", "picture", "told", "exit"),
    # Nothing shows, is written or told, and it exits 0.
    "early_exit_0": ("window", "picture", "told", "exit"),

    "second_message": ("told",),
    "late_second_message": ("told",),
    "late_second_message_5s": ("told",),
    "frozen_window": ("answers",),
    "shifted_1px": ("picture",),
    "swapped_colours": ("picture",),
    # Exit 0 and nothing said, whatever came.
    "short_picture_exit_0": ("picture", "told", "exit"),
    "nameless_message": ("told",),
    "wrong_way_pan": ("answers",),
    # The read-out and the magnification follow the view; only the picture stays.
    "still_after_pan": ("picture",),
    # The read-out is a window's answer to the pointer.
    "readout_1px_off": ("answers",),
    "black_picture_told": ("picture",),
    "blank_print": ("picture",),
    "half_size_print": ("picture",),
    "garbled_picture_told": ("picture",),
}


def _headless(args):
    return "--headless" in args or not os.environ.get("DISPLAY")


def _run_program(program, launcher, args, env=None):
    """Becomes the program (the same process, so the case sees its windows and its exit
    status); a registration names the launcher in place of the program."""
    if "--register" in args:
        code = subprocess.call([program, *args], env=env)
        if code == 0:
            _name_launcher_in_desktop_entries(program, launcher)
        sys.exit(code)
    os.execve(program, [program, *args], env if env is not None else os.environ)


def _with_fault(program, build, launcher, args, fault, headless_too=False):
    """The program with one of the faults of stand_in_faults.cpp, which work from within it:
    a second message shows together with the first, as one program's; a program stopped from
    outside could stop inside a grab of the X server, and every other program with it. With
    `headless_too`, the fault is in the program without a display as well."""
    env = dict(os.environ)
    if headless_too or not _headless(args):
        env["LD_PRELOAD"] = os.path.join(build, "tests", "e2e", "libe2e_stand_in_faults.so")
        env["TELLURA_E2E_FAULT"] = fault
    _run_program(program, launcher, args, env)


def _name_launcher_in_desktop_entries(program, launcher):
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local/share")
    folder = os.path.join(data, "applications")
    real = os.path.realpath(program)
    for name in os.listdir(folder) if os.path.isdir(folder) else ():
        path = os.path.join(folder, name)
        with open(path) as f:
            text = f.read()
        if real in text:
            with open(path, "w") as f:
                f.write(text.replace(real, launcher))


def _with_cover(program, launcher, args):
    """The program, whose windows a child process covers in black as they show."""
    if _headless(args) or "--register" in args or "--unregister" in args:
        _run_program(program, launcher, args)
    target = os.getpid()
    if os.fork() == 0:
        try:
            ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
            if os.getppid() == target:
                _cover_windows(target)
        finally:
            os._exit(0)
    _run_program(program, launcher, args)


def _visible_windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                         capture_output=True, text=True).stdout
    return [int(w) for w in out.split()]


def _is_dialog(window):
    return "_NET_WM_WINDOW_TYPE_DIALOG" in subprocess.run(
        ["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"], capture_output=True,
        text=True).stdout


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _cover_windows(pid):
    """Lays a black window, which lets every input through, inside each window of the program
    but its dialogs, above all it draws; the window manager and the screen reader still see the
    program's own."""
    x = _Xlib()
    covers = {}
    dialogs = set()
    while _alive(pid):
        for window in _visible_windows(pid):
            if window in covers or window in dialogs:
                continue
            if _is_dialog(window):
                dialogs.add(window)
            else:
                covers[window] = x.cover(window)
        for cover in covers.values():
            # The program may raise a child window of its own (an embedded plug-in's).
            x.raise_window(cover)
        time.sleep(0.1)


class _Xlib:
    """The few calls of libX11 and its shape extension that a cover needs."""

    _SHAPE_INPUT, _SHAPE_SET = 2, 0

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xext = ctypes.CDLL("libXext.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x11.XCreateSimpleWindow.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for name in ("XMapRaised", "XRaiseWindow"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xext.XShapeCombineRectangles.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int]
        # A window that goes while it is covered is no error here: Xlib's own handler would
        # end the process.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore = handler_type(lambda display, event: 0)
        self.x11.XSetErrorHandler(self._ignore)
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no display")

    def cover(self, window):
        # Black is pixel 0 on the 24-bit TrueColor screens the cases run on.
        cover = self.x11.XCreateSimpleWindow(self.display, window, 0, 0, 8192, 8192, 0, 0, 0)
        self.xext.XShapeCombineRectangles(self.display, cover, self._SHAPE_INPUT, 0, 0, None, 0,
                                          self._SHAPE_SET, 0)
        self.x11.XMapRaised(self.display, cover)
        self.x11.XFlush(self.display)
        return cover

    def raise_window(self, window):
        self.x11.XRaiseWindow(self.display, window)
        self.x11.XFlush(self.display)


def _run_then_black_out(program, launcher, args, top, stderr):
    """Without a display (or with --headless), runs the program to its end, then blacks out
    each picture it wrote of a stream from `top` (a fraction of its height) down; the run, whose
    standard output has gone on. With a display, or to register, becomes the program."""
    if not _headless(args) or "--register" in args or "--unregister" in args:
        _run_program(program, launcher, args)
    done = subprocess.run([program, *args], stdout=subprocess.PIPE, stderr=stderr)
    sys.stdout.buffer.write(done.stdout)
    if any(re.match(r"(https?|jpip|wvxlet)://", a) for a in args):
        for option in ("--snapshot", "--save-as", "--print-pdf"):
            if option in args[:-1]:
                _black_out(args[args.index(option) + 1], top)
    return done


def _black_out(path, top, fill=0):
    """Blacks out the picture at `path` from `top` (a fraction of its height) down (whitens,
    with `fill` 255): a picture file in place, a PDF's picture in a PDF of its own. Nothing when
    no picture was written."""
    if not os.path.exists(path):
        return
    if not path.lower().endswith(".pdf"):
        w, h = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                              text=True, check=True).stdout.split()
        subprocess.run(["convert", path, "-fill", "white" if fill else "black", "-draw",
                        f"rectangle 0,{int(int(h) * top)} {w},{h}", path], check=True)
        return
    printed = _printed_picture(path)
    if printed is None:
        return
    width, height, rgb = printed
    first = width * 3 * int(height * top)
    rgb[first:] = bytes([fill]) * (len(rgb) - first)
    with open(path, "wb") as f:
        f.write(_pdf_of_picture(width, height, bytes(rgb)))


def _reprint(path, size):
    """The page at `path` printed again with its picture at `size` times its size, in the
    page's middle; nothing when no page was written."""
    printed = _printed_picture(path) if os.path.exists(path) else None
    if printed is None:
        return
    width, height, rgb = printed
    with open(path, "wb") as f:
        f.write(_pdf_of_picture(width, height, bytes(rgb), size))


def _printed_picture(path):
    """(width, height, 8-bit RGB samples) of the first picture the PDF at `path` holds, as
    poppler's pdfimages takes it out; None when it holds none."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["pdfimages", "-png", path, os.path.join(folder, "p")], check=True)
        pictures = sorted(os.listdir(folder))
        if not pictures:
            return None
        ppm = subprocess.run(["convert", os.path.join(folder, pictures[0]), "-alpha", "off",
                              "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    return int(m.group(1)), int(m.group(2)), bytearray(ppm[m.end():])


def _pdf_of_picture(width, height, rgb, size=1):
    """A one-page A4 PDF of an 8-bit RGB picture, at 300 dpi (at `size` times that size) in the
    page's middle."""
    page = (595.28, 841.89)
    w, h = width * 72 / 300 * size, height * 72 / 300 * size
    content = f"q {w:.2f} 0 0 {h:.2f} {(page[0] - w) / 2:.2f} {(page[1] - h) / 2:.2f} cm " \
              "/P Do Q".encode()
    data = zlib.compress(rgb)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {page[0]} {page[1]}] "
        "/Resources << /XObject << /P 5 0 R >> >> /Contents 4 0 R >>".encode(),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} /ColorSpace "
        f"/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length {len(data)} >>\n"
        "stream\n".encode() + data + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def main():
    name, program, build, launcher, args = (sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4],
                                            sys.argv[5:])
    STAND_INS[name](program, build, launcher, args)


if __name__ == "__main__":
    main()
