"""Text from outside as both programs show it, as one table of routes and characters: a URL (its
escapes, or its bytes as the command line gives them), a file's name, and a server's reason
phrase, on standard error headless and in the window titles with a display. What would act on a
terminal or a screen rather than show (the controls of ASCII and Latin-1, ESC and CR and U+009B, a
terminal's CSI, among them; the marks, overrides and isolates of bidirectional text; the line and
paragraph separators; the invisible format characters) and the bytes of no UTF-8 character reach
them only as escapes: a URL's %XX, else \\xNN and \\u{...}."""

import os
import subprocess
import time
import unicodedata

from fixtures import start_helper

# Each class of character: its bytes, and how a URL and other text show it.
CLASSES = [
    ("C0", b"\x01", "%01", "\\x01"),
    ("ESC", b"\x1b", "%1B", "\\x1B"),
    ("CR", b"\r", "%0D", "\\x0D"),
    ("DEL", b"\x7f", "%7F", "\\x7F"),
    ("C1 CSI", b"\xc2\x9b", "%C2%9B", "\\u{9B}"),
    ("bidi override", b"\xe2\x80\xae", "%E2%80%AE", "\\u{202E}"),
    ("bidi isolate", b"\xe2\x81\xa6", "%E2%81%A6", "\\u{2066}"),
    ("line separator", b"\xe2\x80\xa8", "%E2%80%A8", "\\u{2028}"),
    ("zero width space", b"\xe2\x80\x8b", "%E2%80%8B", "\\u{200B}"),
    ("soft hyphen", b"\xc2\xad", "%C2%AD", "\\u{AD}"),
    ("Hangul filler", b"\xe3\x85\xa4", "%E3%85%A4", "\\u{3164}"),
    ("tag letter", b"\xf3\xa0\x81\xa1", "%F3%A0%81%A1", "\\u{E0061}"),
    ("invalid UTF-8", b"\xff", "%FF", "\\xFF"),
]
# The classes each source holds together. A byte of no UTF-8 character goes alone: beside it, a
# URL's other escapes are left undecoded for it, which would hide how they are shown.
GROUPS = [CLASSES[:-1], CLASSES[-1:]]
# Each class's bytes stand between two letters of their own, so that each is found by its place.
LETTERS = "bcdefghijklmn"


def _name(group, form):
    """The name "a" + each class of the group between its letters + ".tif", each class as
    `form` gives it: "raw" (its bytes: the name is bytes), "escaped" (a URL's escapes of its
    bytes), or the forms a URL ("percent") and other text ("backslash") show it in."""
    if form == "raw":
        return b"a" + b"".join(raw + LETTERS[i].encode()
                               for i, (_, raw, _, _) in enumerate(group)) + b".tif"
    shown = {"escaped": lambda raw, percent, backslash: "".join(f"%{b:02X}" for b in raw),
             "percent": lambda raw, percent, backslash: percent,
             "backslash": lambda raw, percent, backslash: backslash}[form]
    return "a" + "".join(shown(raw, percent, backslash) + LETTERS[i]
                         for i, (_, raw, percent, backslash) in enumerate(group)) + ".tif"


# The characters no shown text may hold: the controls of ASCII but the line break that ends a
# line, and of Latin-1, the line and paragraph separators, the format characters (Python's
# Unicode tables say which: those that reorder text, the zero width ones, the soft hyphen, the
# tags, ...) and the other characters that show nothing and make one name look like another.
_INVISIBLE_OTHERWISE = {0x034F, 0x115F, 0x1160, 0x17B4, 0x17B5, 0x3164, 0xFFA0}


def _acting(c):
    code = ord(c)
    return (code < 0x20 and code != 0x0A) or 0x7F <= code < 0xA0 or code in (0x2028, 0x2029) \
        or unicodedata.category(c) == "Cf" or code in _INVISIBLE_OTHERWISE


def _raw_found(data):
    """What of `data` (bytes) would act rather than show: None when nothing."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        return f"bytes of no UTF-8 character at {e.start}: {data[e.start:e.start + 4]!r}"
    acting = sorted({f"U+{ord(c):04X}" for c in text if _acting(c)})
    return ", ".join(acting) if acting else None


def _check_shown(case, what, data, group, form, sees):
    """`data` holds no raw character that acts, and each class of the group shown in `form`
    in its place: checks of the kinds `sees` (where `data` is shown)."""
    raw = _raw_found(data)
    case.check(raw is None, f"{what}: nothing raw", f"{raw}: {data!r}", sees=sees)
    text = data.decode("utf-8", errors="replace")
    for i, (label, _, percent, backslash) in enumerate(group):
        before = "a" if i == 0 else LETTERS[i - 1]
        shown = before + (percent if form == "percent" else backslash) + LETTERS[i]
        case.check(shown in text, f"{what}, {label}: shown as {shown!r}", repr(text), sees=sees)


def _run(case, argv, display):
    """Runs a program to its end: (exit status, standard error as bytes)."""
    env = case.desktop.user_env()
    if not display:
        del env["DISPLAY"]
    done = subprocess.run(argv, env=env, cwd=case.desktop.home, capture_output=True,
                          timeout=120, stdin=subprocess.DEVNULL)
    return done.returncode, done.stderr


def _damaged_tiff(case, group):
    """A file whose name holds the group's classes, of a TIFF's first bytes and a directory
    that is not there: it opens, and fails in the library's words."""
    folder = os.fsencode(case.fixtures.path("names"))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, _name(group, "raw"))
    with open(path, "wb") as f:
        f.write(b"II*\x00\xff\xff\xff\x00")
    return path


def _reason_server(case):
    """A server whose every reply is 404 with a reason phrase that holds every class; its URL."""
    phrase = b"Not " + b"".join(raw for _, raw, _, _ in CLASSES) + b" Found"
    return start_helper(case.desktop, "reason_server", "404", phrase.hex(),
                        name="reason-server")[0]


def _sources(case):
    """Each route and group of classes: the route's name, the source given to the programs
    (text or bytes), the group and the form its classes are shown in."""
    unreachable = "http://127.0.0.1:9/"
    sources = []
    for group in GROUPS:
        sources += [
            ("a URL's escapes", unreachable + _name(group, "escaped"), group, "percent"),
            ("a URL's bytes", unreachable.encode() + _name(group, "raw"), group, "percent"),
            ("a file's name", _damaged_tiff(case, group), group, "backslash"),
        ]
    return sources


PROGRAMS = ("view", "host")


def _argv(case, program, source, *extra):
    if program == "view":
        return [case.programs.view_path, source, *extra]
    return [case.programs.host_path, "--src", source, *extra]


def on_standard_error(case):
    """Each route in each program headless: what it says on standard error holds each class
    as an escape, in its place, and nothing raw; a server's reason phrase is not passed on."""
    out = os.path.join(case.desktop.logs, "shown.png")
    for label, source, group, form in _sources(case):
        for program in PROGRAMS:
            code, err = _run(case, _argv(case, program, source, "--headless", "--snapshot", out),
                             display=False)
            case.check(code == 1, f"{program}, {label}: exit status 1", f"status {code}",
                       sees="exit")
            _check_shown(case, f"{program}, {label}", err, group, form, "told")
    url = _reason_server(case) + "/a.wx4"
    for program in PROGRAMS:
        code, err = _run(case, _argv(case, program, url, "--headless", "--snapshot", out),
                         display=False)
        raw = _raw_found(err)
        case.check(code == 1 and raw is None and b"HTTP 404 Not Found" in err,
                   f"{program}, a server's reason phrase: told in the programs' own words, "
                   "nothing raw", f"status {code}, {raw}: {err!r}", sees=("exit", "told"))


def _titles(case, started, seconds=60):
    """The titles (bytes) of the program's visible windows that name the source (hold ".tif"),
    once one does; none when none does within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and started.popen.poll() is None:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(started.pid),
                                "--name", "."], env=case.screen.env, capture_output=True).stdout
        titles = [subprocess.run(["xdotool", "getwindowname", w], env=case.screen.env,
                                 capture_output=True).stdout.rstrip(b"\n")
                  for w in found.decode().split()]
        titles = [t for t in titles if b".tif" in t]
        if titles:
            return titles
        time.sleep(0.2)
    return []


def in_window_titles(case):
    """Each route in each program with a display: the title of every window that names the
    source holds each class as an escape, in its place, and nothing raw."""
    for label, source, group, form in _sources(case):
        for program in PROGRAMS:
            started = case.programs.start(f"tellura-{program}",
                                          _argv(case, program, source, "--size", "640x480"))
            titles = _titles(case, started)
            if case.check(titles, f"{program}, {label}: a window names the source",
                          sees="window"):
                for title in titles:
                    _check_shown(case, f"{program}, {label}, title {title!r}", title, group,
                                 form, "window")
            case.desktop.processes.stop(started)


CASES = {
    "shown_text_on_standard_error": on_standard_error,
    "shown_text_in_window_titles": in_window_titles,
}

# Standard error names the source raw, as a program that echoes what it was given does.
STAND_INS = {name: ("no_window",) for name in CASES}
