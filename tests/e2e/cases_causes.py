"""Failures told by the cause a person can act on, in both programs headless: what a server
answered (a JPIP server's refusal of a view's window or a reply to it that is empty or
unreadable, an image server's empty reply or error message), a source whose escapes name no file,
a page's source too long to be asked for, a JPIP URL without a server, a FIFO given as the image,
settings that cannot be read because of what stands in their file's place, a picture too large for
the memory the run may take; and a server that stalls on every view's exchange, told once the
user's time limit is reached."""

import os
import re
import time

import cases_open
from fixtures import first_line, start_jpip_proxy

NATIVE = {"TransportFormat": "native"}


def _test_server(case, name, *options):
    server = case.desktop.processes.start(
        f"wavix-testserver-{name}", [case.fixtures.tool("wavix-testserver"), *options],
        env=case.desktop.user_env())
    return first_line(server), server


def _jpip_refusing_windows(status):
    """OpenJPEG's JPIP server behind a proxy that answers every request for a view's window
    with `status` (see refusing_proxy.py: an HTTP status, or the server's reply of success
    emptied or garbled): the stream opens, and each view's download is refused."""
    def make(case):
        # One peer serves the rows of both statuses.
        if not hasattr(case, "jpip_peer_url"):
            case.jpip_peer_url = cases_open.SOURCES["jpip"](case)
        url, proxy = start_jpip_proxy(case.desktop, case.jpip_peer_url, "refusing_proxy",
                                      "--key", "fsiz", "--reply", str(status),
                                      name=f"proxy-{status}")
        return {"view": url, "host": url}, proxy
    return make


def _wx2_empty(case):
    url, server = _test_server(case, "wx2-empty", "--wx2", "512x384x3", "--fault", "empty")
    return {"view": url, "host": url}, server


def _schema_error(case):
    url, server = _test_server(case, "schema-error", "--generate", "256x192x3", "--fault",
                               "error-message", "--fault-schema")
    return {"view": url, "host": url}, server


def _zero_byte_file(case):
    """A file's name with an escaped zero byte: a file URL (the viewer), a page's relative
    source (the host). The file named by what comes before the byte is there, so that opening it
    in its place would show."""
    folder = case.fixtures.path("zero")
    os.makedirs(folder)
    with open(case.fixtures.generated_wx4("zero-whole.wx4"), "rb") as f:
        data = f.read()
    with open(os.path.join(folder, "a"), "wb") as f:
        f.write(data)
    page = os.path.join(folder, "zero.html")
    with open(page, "w") as f:
        f.write('<!DOCTYPE html>\n<html><body><object classid="CLSID:2B033ED4-0D43-4CD2-8958-'
                '8897DF39B90B" width="320" height="240"><param name="src" value="a%00.wx4">'
                "</object></body></html>\n")
    return {"view": "file://" + folder + "/a%00.wx4", "host": page}, None


def _zero_byte_http(case):
    """The same name over HTTP: the server is sent the escape as written and answers."""
    url, server = _test_server(case, "zero-http", "--generate", "64x48x3")
    source = re.sub(r"/getimage$", "/a%00.jp2", url)
    return {"view": source, "host": source}, server


def _settings_fifo(case):
    """A FIFO where the user's settings file should be, and a file that opens."""
    folder = os.path.join(case.desktop.user_env()["XDG_CONFIG_HOME"], "tellura")
    settings = os.path.join(folder, "user.reg")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    if os.path.lexists(settings):
        os.remove(settings)
    os.mkfifo(settings)
    sample = case.fixtures.sample("terrain.wx4")
    return {"view": sample, "host": sample}, None


def _long_source(case):
    """A page whose source is a URL longer than 1 MiB, on a server that answers. Only the host
    reads pages, and no command line carries so long an argument."""
    url, server = _test_server(case, "long-source", "--generate", "64x48x3")
    source = re.sub(r"/getimage$", "/" + "a" * ((1 << 20) + 4096) + ".wx4", url)
    page = case.fixtures.path("long-source.html")
    with open(page, "w") as f:
        f.write('<!DOCTYPE html>\n<html><body><embed src="' + source +
                '" width="320" height="240"></body></html>\n')
    return {"host": page}, server


def _jpip_without_server(case):
    """A JPIP URL whose path is a file that is there, but that names no server to ask."""
    path = case.fixtures.sample("terrain.wx4")
    return {"view": "jpip://" + path, "host": "jpip://" + path}, None


def _one_slash(scheme):
    """A jpip: or wvxlet: URL of one slash: read as a browser reads it, it names no server, and
    no part of its path is taken for one (nor asked of a name server)."""
    def make(case):
        path = case.fixtures.sample("terrain.wx4")
        return {"view": scheme + ":" + path, "host": scheme + ":" + path}, None
    return make


def _fifo_source(case):
    """A FIFO given as the image: it is never opened, and told for what it is."""
    path = case.fixtures.path("fifo.wx4")
    os.mkfifo(path)
    return {"view": path, "host": path}, None


# The address space of the run short of memory: room for the program, its window and its view of
# 8000 x 8000 pixels (256 MB each), not for the snapshot's picture besides (from about 500 MB to
# about 1.1 GB both programs get that far, and no further).
SHORT_SIZE = "8000x8000"
SHORT_ADDRESS_SPACE = 800 * 1000 * 1000


def _short_of_memory(case):
    """The bundled sample, in a snapshot whose picture the memory left cannot hold: the program
    says why it wrote nothing."""
    sample = case.fixtures.sample("terrain.wx4")
    return {"view": sample, "host": sample, "size": SHORT_SIZE,
            "address_space": SHORT_ADDRESS_SPACE}, None


# Each fault, how it is made, and the words each program must tell (what it says before the cause
# differs: the viewer names the part it could not download, the host that the image is not shown
# whole or did not open), with the words that name a wrong cause, which neither may say.
VIEW_NOT_WHOLE = r"the rest of \S+ could not be downloaded: "
HOST_NOT_WHOLE = r"the image is not shown whole: "
ROWS = [
    ("JPIP window refused 503", _jpip_refusing_windows(503),
     {"view": VIEW_NOT_WHOLE + r"the server answered HTTP 503 Service Unavailable",
      "host": HOST_NOT_WHOLE + r"the server answered HTTP 503 Service Unavailable"},
     r"connection to the JPIP server was lost"),
    ("JPIP window refused 404", _jpip_refusing_windows(404),
     {"view": VIEW_NOT_WHOLE + r"the server answered HTTP 404 Not Found",
      "host": HOST_NOT_WHOLE + r"the server answered HTTP 404 Not Found"},
     r"connection to the JPIP server was lost"),
    ("JPIP window answered with an empty body", _jpip_refusing_windows("empty"),
     {"view": VIEW_NOT_WHOLE + r"the JPIP server's reply is empty or malformed",
      "host": HOST_NOT_WHOLE + r"the JPIP server's reply is empty or malformed"},
     r"connection to the JPIP server was lost"),
    ("JPIP window answered with an unreadable body", _jpip_refusing_windows("garbled"),
     {"view": VIEW_NOT_WHOLE + r"the JPIP server's reply is empty or malformed",
      "host": HOST_NOT_WHOLE + r"the JPIP server's reply is empty or malformed"},
     r"connection to the JPIP server was lost"),
    ("embedded WX2 image, empty replies", _wx2_empty,
     {"view": VIEW_NOT_WHOLE + r"the image server's reply is malformed",
      "host": HOST_NOT_WHOLE + r"the image server's reply is malformed"},
     r"answered a request for an embedded image with another one"),
    ("schema answered by an error message", _schema_error,
     {"view": r"cannot open \S+: the image server answered with an error message",
      "host": r"the image did not open: \S+: the image server answered with an error message"},
     r"holds no image"),
    ("escaped zero byte in a file's name", _zero_byte_file,
     {"view": r"cannot open \S+: the URL's file name holds an escaped zero byte \(%00\)",
      "host": r"the image did not open: zero\.html: the URL's file name holds an escaped zero "
              r"byte \(%00\)"},
     r"no usable image source|there is no file by that name"),
    ("escaped zero byte in a URL", _zero_byte_http,
     {"view": r"cannot open \S+: the server answered HTTP 404 Not Found",
      "host": r"the image did not open: \S+: the server answered HTTP 404 Not Found"},
     r"no usable image source"),
    ("a page's source longer than 1 MiB", _long_source,
     {"host": r"the image did not open: long-source\.html: the URL is longer than 512 KiB"},
     r"out of memory"),
    ("a JPIP URL without a server", _jpip_without_server,
     {"view": r"cannot open \S+: the JPIP URL names no server",
      "host": r"the image did not open: \S+: the JPIP URL names no server"},
     r"the operation failed"),
    ("a JPIP URL of one slash", _one_slash("jpip"),
     {"view": r"cannot open \S+: the JPIP URL names no server",
      "host": r"the image did not open: \S+: the JPIP URL names no server"},
     r"could not be resolved|the operation failed"),
    ("a Wvxlet URL of one slash", _one_slash("wvxlet"),
     {"view": r"cannot open \S+: the URL is not valid",
      "host": r"the image did not open: \S+: the URL is not valid"},
     r"could not be resolved|could not connect"),
    ("a FIFO as the source", _fifo_source,
     {"view": r"cannot open \S+: that is a FIFO, not an image file",
      "host": r"the image did not open: \S+: that is a FIFO, not an image file"},
     r"folder or other non-file"),
    ("short of memory for the picture", _short_of_memory,
     {"view": r"cannot write \S+\.png: out of memory",
      "host": r"cannot write \S+\.png: out of memory"},
     r"cannot write \S+\.png\n"),
    ("a FIFO as the settings file", _settings_fifo,
     {"view": r"opened \S+: the settings cannot be read: \S+/user\.reg is a FIFO, not a "
              r"regular file",
      "host": HOST_NOT_WHOLE + r"the settings cannot be read: \S+/user\.reg is a FIFO, not a "
              r"regular file"},
     r"the settings cannot be read or written"),
]

PROGRAMS = ("view", "host")


def _headless(case, program, source, name, seconds=120, size="320x240", address_space=None):
    """Runs the program headless on the source, its address space limited to `address_space`
    bytes when given: (exit status, standard error, seconds taken)."""
    out = os.path.join(case.desktop.logs, f"{name}.png")
    if program == "view":
        argv = [case.programs.view_path, source]
    elif source.endswith(".html"):
        argv = [case.programs.host_path, source]
    else:
        argv = [case.programs.host_path, "--src", source]
    if address_space is not None:
        argv = ["prlimit", f"--as={address_space}", "--"] + argv
    start = time.monotonic()
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size", size],
                                     seconds=seconds, display=False)
    return code, err, time.monotonic() - start


def causes(case):
    """Each fault of the table in each program, headless: exit status 1, the words of its cause,
    and none of the words of a wrong one."""
    case.fixtures.store_settings(NATIVE)
    for label, make, words, wrong in ROWS:
        sources, server = make(case)
        for program in PROGRAMS:
            if program not in words:
                continue
            row = f"{program}, {label}"
            code, err, _ = _headless(case, program, sources[program],
                                     re.sub(r"\W+", "-", row),
                                     size=sources.get("size", "320x240"),
                                     address_space=sources.get("address_space"))
            case.check(code == 1, f"{row}: exit status 1", f"status {code}: {err!r}",
                       sees="exit")
            case.check(re.search(words[program], err), f"{row}: says {words[program]!r}",
                       repr(err), sees="told")
            case.check(not re.search(wrong, err), f"{row}: does not say {wrong!r}", repr(err),
                       sees="told")
        if server is not None:
            case.desktop.processes.stop(server)


# The user's time limit in seconds, and how much longer than it a run may take to tell it (the
# programs' start, the open, the settle); the HTTP layer alone gives up on a silent server only
# after half a minute for each try.
TIME_LIMIT = 3
TOLD_WITHIN = 20


def stalled_views(case):
    """A server that stalls on every view's exchange, in both programs headless, with the user's
    time limit at 3 s: each tells that the download took longer than its time limit, and does so
    soon after the limit, not after the HTTP layer's own time-outs of every try."""
    case.fixtures.store_settings(dict(NATIVE, DownloadTimeLimit=TIME_LIMIT))
    url, server = _test_server(case, "stalled", "--generate", "256x192x3", "--fault", "stalled")
    told = {"view": VIEW_NOT_WHOLE, "host": HOST_NOT_WHOLE}
    for program in PROGRAMS:
        code, err, took = _headless(case, program, url, f"{program}-stalled", seconds=400)
        case.check(code == 1 and re.search(told[program] + "the download took longer than its "
                                           "time limit", err),
                   f"{program}: exit 1, telling the time limit", f"status {code}: {err!r}",
                   sees=("exit", "told"))
        case.check(took < TOLD_WITHIN, f"{program}: told within {TOLD_WITHIN} s of the start "
                   f"with a {TIME_LIMIT} s limit", f"{took:.0f} s")
    case.desktop.processes.stop(server)


CASES = {
    "told_causes_headless": causes,
    "told_time_limit_of_stalled_views": stalled_views,
}

# Headless, what counts is the exit status and the words.
STAND_INS = {name: ("no_window", "early_exit_0") for name in CASES}
