"""Failures told in words: what a person reads, and the exit status, when a source does not open
or shows only in part, for each kind of source and fault; the host with a display, which tells a
failed open in a message over its window; and JPIP from a server that refuses the request for
the metadata."""

import os
import random
import re
import subprocess

import cases_open
import cases_streams
import desktop
import screen_reader
import steps
from fixtures import first_line, start_jpip_proxy
from screen import Picture

OPEN_FAILED_TITLE = "^Couldn't open image$"
PASSWORD = "tellura-e2e"
LOCKED_BLANK = "the image is opened without its password: its locked parts stay blank."


def _wx4_cut(case, name, size):
    whole = case.fixtures.generated_wx4("whole.wx4")
    with open(whole, "rb") as f:
        data = f.read()
    return _bytes(case, name, data[:size])


def _bytes(case, name, data):
    return case.fixtures.write(name, data)


def _jp2_cut(case):
    ppm = case.fixtures.path("terrain.ppm")
    whole = case.fixtures.path("whole.jp2")
    subprocess.run(["gdal_translate", "-q", "-of", "PNM", case.fixtures.sample("terrain.tif"),
                    ppm], check=True, timeout=60)
    subprocess.run(["opj_compress", "-i", ppm, "-o", whole, "-n", "3"], check=True,
                   capture_output=True, timeout=60)
    with open(whole, "rb") as f:
        return _bytes(case, "cut.jp2", f.read()[:2000])


# Local sources, each with the words its failure must name (a regular expression) and words it
# must not say: the cause a person can act on, not what a reader met on the way.
FILE_SOURCES = {
    "missing_wx4": (lambda c: "/nonexistent.wx4", r"there is no file by that name",
                    r"truncated"),
    "missing_wx4_url": (lambda c: "file:///nonexistent.wx4", r"there is no file by that name",
                        r"truncated"),
    "random_bytes_wx4": (lambda c: _bytes(c, "random.wx4",
                                          random.Random(5).randbytes(5000)),
                         r"the file is not a Wavix image", r"truncated"),
    "header_cut_wx4": (lambda c: _bytes(c, "header.wx4", b"wavx\x03"),
                       r"the Wavix file is truncated", r"not a Wavix image"),
    "records_cut_wx4": (lambda c: _wx4_cut(c, "records.wx4", 40),
                        r"the Wavix file is truncated or damaged", r"operation failed"),
    "tiles_cut_wx4": (lambda c: _wx4_cut(c, "tiles.wx4", 2000),
                      r"could not be read and are not shown: the Wavix file is truncated or "
                      r"damaged|not shown whole: the Wavix file is truncated or damaged",
                      r"operation failed"),
    "lidar_wx4": (lambda c: _bytes(c, "points.wx4", b"wavx\x04\x00\x00\x00\x09"),
                  r"the file holds LiDAR data, not an image", r"operation failed"),
    "garbage_tif": (lambda c: _bytes(c, "garbage.tif", random.Random(6).randbytes(3000)),
                    r"the file is of no format this viewer reads", r"source was given"),
    "tiff_to_plugin": (lambda c: c.fixtures.sample("terrain.tif"),
                       r"the plug-in shows Wavix and JPEG 2000 images, and this is a TIFF image",
                       r"source was given"),
    "cut_jp2": (_jp2_cut, r"the JPEG 2000 file is truncated or damaged", r"header contradicts"),
}

# Which program opens each: tellura-view with the path or URL, tellura-host --src through
# either face.
FILE_ROWS = [
    ("missing_wx4", "host-activex"), ("missing_wx4", "host-npapi"), ("missing_wx4_url", "view"),
    ("random_bytes_wx4", "host-activex"), ("random_bytes_wx4", "view"),
    ("header_cut_wx4", "host-activex"),
    ("records_cut_wx4", "host-activex"), ("records_cut_wx4", "view"),
    ("tiles_cut_wx4", "host-npapi"), ("tiles_cut_wx4", "view"),
    ("lidar_wx4", "host-activex"),
    ("garbage_tif", "view"),
    ("tiff_to_plugin", "host-activex"),
    ("cut_jp2", "host-activex"), ("cut_jp2", "view"),
]


def _headless(case, program, source, name):
    """Runs the program headless on the source: (exit status, standard error)."""
    code, err, _ = steps.run_headless(case, program, source, name)
    return code, err


def _told(case, row, code, err, words, never):
    case.check(code == 1, f"{row}: exit status 1", f"status {code}: {err}", sees="exit")
    case.check(re.search(words, err), f"{row}: says {words!r}", repr(err), sees="told")
    if never:
        case.check(not re.search(never, err), f"{row}: does not say {never!r}", repr(err),
                   sees="told")


def file_faults(case):
    """Local files that are missing, of another kind, cut short or damaged, opened headless by
    each program: the words name that cause, and the answer is 1."""
    made = {}
    for kind, program in FILE_ROWS:
        make, words, never = FILE_SOURCES[kind]
        if kind not in made:
            made[kind] = make(case)
        code, err = _headless(case, program, made[kind], f"{kind}-{program}")
        _told(case, f"{program} {kind}", code, err, words, never)


# Faults of the project's image server (native transport): the option, whether the schema
# request meets it too, and the words. A refused schema request must be what is told, not the
# refusal of the rendered pictures asked for after it.
SERVER_ROWS = [
    ("500", True, r"the server answered HTTP 500 Internal Server Error", r"HTTP 404|HTTP 400"),
    ("error-message", True, r"the image server answered with an error message",
     r"operation failed"),
    ("wrong-magic", False, r"the image server's reply is not a Wavix message stream",
     r"operation failed"),
    ("oversized-stream", False, r"the image server's reply is malformed", r"operation failed"),
    ("wrong-id", False, r"the image server's reply does not answer the request",
     r"operation failed"),
]


def server_faults(case):
    """Streams from a server that refuses or answers wrongly, in both programs headless: the
    words name the server's answer; and a JPIP server that is not there."""
    case.fixtures.store_settings({"TransportFormat": "native"})
    for fault, schema, words, never in SERVER_ROWS:
        options = ["--generate", "256x192x3", "--levels", "3", "--fault", fault]
        server = case.desktop.processes.start(
            f"wavix-testserver-{fault}",
            [case.fixtures.tool("wavix-testserver"), *options,
             *(["--fault-schema"] if schema else [])], env=case.desktop.user_env())
        url = first_line(server)
        for program in ("view", "host-activex"):
            code, err = _headless(case, program, url, f"{fault}-{program}")
            _told(case, f"{program} {fault}{' (schema too)' if schema else ''}", code, err,
                  words, never)
        case.desktop.processes.stop(server)
    # A port nothing listens on: the JPIP connect fails.
    code, err = _headless(case, "view", "jpip://127.0.0.1:9/a.jp2?target=a.jp2", "jpip-none")
    _told(case, "view jpip without a server", code, err,
          r"the server cannot be reached", r"operation failed")


# A URL of 300 characters, of a server that is not there, with no place to break a line for its
# most part: a message names it whole but for its middle, and its window is no wider than the
# screen for it.
LONG_URL = "http://127.0.0.1:9/" + "abcdefghij" * 26 + "/end-of-a-long-url.wx4"

# What the host with a display opens, the name its message gives and the words of the reason.
HOST_WINDOW_SOURCES = {
    "missing_wx4": (lambda c: "/nonexistent.wx4", "nonexistent.wx4",
                    r"there is no file by that name"),
    "long_url": (lambda c: LONG_URL, "end-of-a-long-url.wx4",
                 r"the server cannot be reached"),
    "tiff": (lambda c: c.fixtures.sample("terrain.tif"), "terrain.tif",
             r"the plug-in shows Wavix and JPEG 2000 images, and this is a TIFF image"),
}


def host_window_failure(case, kind, face):
    """tellura-host with a display on a source that does not open: one message over its window,
    read by the screen reader, names the source and why; once it is dismissed the host ends
    with exit status 1, and no other message comes."""
    make, name, reason = HOST_WINDOW_SOURCES[kind]
    started = case.programs.host("--face", face, "--src", make(case), "--size", "640x480")
    env = case.desktop.tool_env()
    message = screen_reader.window(started.pid, OPEN_FAILED_TITLE, env, seconds=60)
    case.require(message is not None, f"{face} {kind}: a message says the image did not open",
                 started.stderr(), sees="told")
    text = " ".join(message.texts())
    case.check(name in text and re.search(reason, text),
               f"{face} {kind}: the message names {name} and says why", repr(text), sees="told")
    for window in case.screen.find_windows(OPEN_FAILED_TITLE, pid=started.pid):
        case.screen.shot(window, f"message-{kind}-{face}")
        x, _, width, _ = case.screen.geometry(window)
        case.check(width <= desktop.SCREEN[0] and x >= 0 and x + width <= desktop.SCREEN[0],
                   f"{face} {kind}: the message lies within the screen's width",
                   f"x {x}, width {width}", sees="window")
    case.check(started.wait(1) is None, f"{face} {kind}: the host waits for the message",
               sees="window")
    # Every message the host shows until it ends, this one too, each dismissed with OK.
    told = steps.dismiss_messages_until_exit(case, started, seconds=30)
    case.check(len(told) == 1, f"{face} {kind}: one message is shown, and no other follows it",
               repr(told), sees="told")
    code = started.wait(0)
    case.check(code == 1, f"{face} {kind}: once the message is dismissed the host exits 1",
               f"status {code}", sees="exit")
    case.check(re.search(reason, started.stderr()),
               f"{face} {kind}: standard error says why too", repr(started.stderr()), sees="told")
    if code is None:
        case.desktop.processes.stop(started)


def host_window_locked_cancel(case):
    """tellura-host with a display on a locked image whose password is cancelled: one message,
    the plug-in's own, tells that the locked parts stay blank, the image shows (no other
    message comes, such as one of a failed open, however late), and closing the window ends the
    host with exit status 1."""
    locked = case.fixtures.generated_wx4("locked.wx4", PASSWORD)
    started, title = steps.start_program(case, "host", locked)
    env = case.desktop.tool_env()
    prompt = screen_reader.window(started.pid, "^Enter Password$", env, seconds=60)
    case.require(prompt is not None, "the password prompt shows", sees="window")
    steps.press_button(case, prompt, "Cancel")
    told = steps.dismiss_messages(case, started, at_most=1)
    case.check(told and LOCKED_BLANK in told[0],
               "the plug-in says the locked parts stay blank", repr(told), sees="told")
    case.check(len(told) == 1, "one message is shown, and no other follows it", repr(told),
               sees="told")
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of the locked image shows", sees="window")
    case.screen.shot(window.id, "locked-cancel")
    code = steps.close_with_keys(case, started, window)
    case.check(code == 1, "closing the window of the image shown in part ends with exit 1",
               f"status {code}", sees=("exit", "answers"))
    case.check("no password was given" in started.stderr(),
               "standard error says the password was not given", repr(started.stderr()),
               sees="told")
    if code is None:
        case.desktop.processes.stop(started)


def jpip_metadata_refused(case):
    """OpenJPEG's JPIP server behind a proxy that refuses the request for the metadata (501):
    both programs go on without it, ask the view's window, and show the picture of the file:
    OpenJPEG's decode of it at the level of the view (the 640 x 480 image fitted at a quarter
    of its size)."""
    url, proxy = start_jpip_proxy(case.desktop, cases_open.SOURCES["jpip"](case),
                                  "refusing_proxy", name="refusing-proxy")
    local = os.path.join(case.fixtures.path("jpip"), "terrain.jp2")
    expected = case.fixtures.openjpeg_reading(local, "terrain-reduced", 2)
    for program in ("view", "host-activex"):
        code, err = _headless(case, program, url, f"jpip-refused-{program}")
        picture = os.path.join(case.desktop.logs, f"jpip-refused-{program}.png")
        case.check(code == 0 and os.path.exists(picture),
                   f"{program}: the stream without metadata opens and its picture is written",
                   f"status {code}: {err}", sees=("exit", "picture"))
        if code != 0 or not os.path.exists(picture):
            continue
        area = cases_streams.picture_area(program.split("-")[0], Picture.load(picture))
        holds, detail = cases_streams.as_encoded(area, expected, lossy=False)
        case.check(holds, f"{program}: the picture is OpenJPEG's decode of the file", detail,
                   sees="picture")
    asked = proxy.stdout()
    case.check("refused" in asked, "the server refused the request for the metadata", asked)
    case.check(re.search(r"passed .*fsiz=", asked), "the view's window was asked for", asked)


CASES = {
    "told_file_faults_headless": file_faults,
    "told_server_faults_headless": server_faults,
    "host_window_tells_missing_wx4": lambda c: host_window_failure(c, "missing_wx4", "activex"),
    "host_window_tells_missing_wx4_npapi": lambda c: host_window_failure(c, "missing_wx4",
                                                                         "npapi"),
    "host_window_tells_tiff": lambda c: host_window_failure(c, "tiff", "activex"),
    "host_window_tells_long_url": lambda c: host_window_failure(c, "long_url", "activex"),
    "host_window_locked_cancel_exits_1": host_window_locked_cancel,
    "jpip_metadata_refused": jpip_metadata_refused,
}

# Headless, what counts is the exit status and the words; with a display, the message over the
# window and the exit status once it is dismissed.
STAND_INS = {name: ("no_window", "early_exit_0") for name in CASES}
# One message, however late a second one would come.
STAND_INS.update({name: STAND_INS[name] + ("second_message", "late_second_message",
                                            "late_second_message_5s")
                  for name in ("host_window_tells_missing_wx4",
                               "host_window_locked_cancel_exits_1")})
for name in ("told_file_faults_headless", "told_server_faults_headless", "jpip_metadata_refused"):
    STAND_INS[name] += ("short_picture_exit_0",)
# The picture shown without the metadata is the file's, as OpenJPEG decodes it.
STAND_INS["jpip_metadata_refused"] += ("shifted_1px", "swapped_colours")
