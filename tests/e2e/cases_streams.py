"""Streamed views over the project's image server (the native transport): once a view's
downloads end, what the programs show is the served container's own picture, whatever the
server's reply cap; a server that fails is told in words and the exit status, unless trying the
exchange again mended it; and an empty reply is a failure, not a black picture."""

import os
import re
import threading
import time

import screen_reader
import steps
from fixtures import first_line
from screen import Picture

NATIVE = {"TransportFormat": "native"}

# Large enough to show the 1024 x 768 images at 1:1.
VIEW_SIZE = "1100x900"

IMAGES = {
    "wx3_512": ["--generate", "512x384x3"],
    "wx4_1024": ["--generate", "1024x768x3", "--wx4"],
    "wx2_1024": ["--wx2", "1024x768x3"],
}

# Bytes of records past which the server sends the rest header-only; 0 for none.
REPLY_CAPS = (1500, 8000, 0)


def _serve(case, name, options):
    """Starts the test server; its URL and the container file it serves (--out)."""
    container = case.fixtures.path(name + ".wx3")
    server = case.desktop.processes.start(
        "wavix-testserver", [case.fixtures.tool("wavix-testserver"), *options, "--out",
                             container], env=case.desktop.user_env())
    return first_line(server), container, server


def _transactions(server):
    return sum(1 for line in server.stdout().splitlines() if line.startswith("transaction "))


def _snapshot(case, program, source, name, size):
    """The program's headless picture of `source`: (exit status, standard error, PNG path)."""
    out = os.path.join(case.desktop.logs, f"{program}-{name}.png")
    if program == "view":
        argv = [case.programs.view_path, source]
    else:
        argv = [case.programs.host_path, "--src", source]
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size", size],
                                     display=False)
    return code, err.strip(), out


def _reference(case, program, container, size):
    """The program's picture of the served container file itself."""
    code, err, path = _snapshot(case, program, container, "served", size)
    case.require(code == 0 and os.path.exists(path),
                 f"{program}: the served container shows", f"status {code}: {err}")
    return Picture.load(path)


def _differing(path, reference):
    return Picture.load(path).differing(reference) if os.path.exists(path) else -1


def streamed_as_served(case, image):
    """Each program on the image streamed under each reply cap, headless: exit 0 and the
    picture of the served container, to the pixel."""
    case.fixtures.store_settings(NATIVE)
    references = {}
    for cap in REPLY_CAPS:
        url, container, server = _serve(case, f"{image}-cap{cap}",
                                        [*IMAGES[image], "--reply-cap", str(cap)])
        for program in ("view", "host"):
            if program not in references:
                references[program] = _reference(case, program, container, VIEW_SIZE)
            before = _transactions(server)
            code, err, path = _snapshot(case, program, url, f"cap{cap}", VIEW_SIZE)
            differing = _differing(path, references[program])
            case.check(code == 0 and differing == 0,
                       f"{program}, {image} under reply cap {cap}: the served picture, exit 0",
                       f"status {code}, {differing} pixels differ after "
                       f"{_transactions(server) - before} exchanges: {err!r}")
        case.desktop.processes.stop(server)


def capped_window(case):
    """tellura-view with a display on a stream under a 1500-byte reply cap: the window comes
    to the picture of the served container, not a blurry one that stays."""
    case.fixtures.store_settings(NATIVE)
    url, container, _ = _serve(case, "capped", [*IMAGES["wx3_512"], "--reply-cap", "1500"])
    started, title = steps.start_program(case, "view", url)
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of the stream shows", f"no window titled {title!r}")
    reference = steps.headless_picture(case, "view", container, window)
    case.check(steps.same_as_headless(case, window, reference, "capped") is True,
               "the window shows the served picture once the downloads end")


def _quiet(server, seconds=2, limit=60):
    """Waits until the server has had no exchange for `seconds` (at most `limit`)."""
    deadline = time.monotonic() + limit
    count, since = _transactions(server), time.monotonic()
    while time.monotonic() < deadline and time.monotonic() - since < seconds:
        time.sleep(0.2)
        now = _transactions(server)
        if now != count:
            count, since = now, time.monotonic()


def mended_window(case):
    """tellura-view with a display, on a server that fails every try of the first view's
    download: a message over the window tells it. Zoomed in, the view's downloads succeed, and
    once it is whole, closing the window ends the program with status 0 and nothing more said:
    the view shown lacks nothing."""
    case.fixtures.store_settings(NATIVE)
    url, _, server = _serve(case, "mended", [*IMAGES["wx4_1024"], "--fault", "500@txn1-3"])
    started, title = steps.start_program(case, "view", url)
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of the stream shows", f"no window titled {title!r}")
    told = None
    deadline = time.monotonic() + 30
    while told is None and time.monotonic() < deadline:
        # The status bar tells it too: only a message counts.
        for node in screen_reader.windows(started.pid, case.desktop.tool_env()):
            if steps.is_message(node) and any("could not be downloaded" in t
                                              for t in node.texts()):
                told = node
        time.sleep(0.2)
    case.require(told is not None, "a message tells that the view's downloads failed")
    steps.press_button(case, told, "OK")
    case.screen.activate(window.id)
    case.screen.key("KP_Add")
    _quiet(server)
    window.settled_shot("zoomed")
    code = steps.close_with_keys(case, started, window)
    err = started.stderr()
    case.check(code == 0 and "could not be downloaded" not in err,
               "closed on a whole view, the program ends with status 0 and tells nothing",
               f"status {code}: {err!r}")
    if code is None:
        case.desktop.processes.stop(started)


# The server's faults. Told when every exchange meets them: the view says which part of the
# image it could not download and why, the host that the image is not shown whole.
FAULT_WORDS = {
    "404": r"404", "500": r"500", "truncated": "", "wrong-magic": "", "oversized-stream": "",
    "oversized-message": "", "zlib-bomb": "", "wrong-id": "", "wrong-type": "",
    "error-message": "", "empty": "", "trailing-garbage": "", "zero-payload": "",
}
TOLD = {"view": r"the rest of \S+ could not be downloaded: ",
        "host": r"the image is not shown whole: "}
# The faults that another try would not mend, and their words: a download meets them once.
NOT_TRIED_AGAIN = {"404": r"HTTP 404", "error-message": r"answered with an error message",
                   "stalled": r"did not answer in time"}

FAULT_IMAGE = ["--generate", "128x96x3"]
FAULT_WX2_IMAGE = ["--wx2", "128x96x3"]
FAULT_SIZE = "300x240"

# A server whose replies answer what is asked with nothing: after its first data reply, the
# records the view's index says hold data as not coded (the reply cap keeps the first data reply
# from bringing all a view needs); the WX2 code blocks without bytes, the block headers beside
# them saying they hold data. Each such reply is
# malformed: a download tries it three times in all, then tells it. The exchanges the server
# gets are bounded by that rule, not by time: per view downloading, the sound ones before (its
# MSE and data requests) and three tries of at most two exchanges. The user's time limit does
# not wait for the programs' own ends: they end within it.
EMPTY_RECORDS = {"words": "malformed", "most": {"view": 2 * (2 + 3 * 2), "host": 2 + 3 * 2},
                 "time_limit": 10, "started_within": 20}


def _fault_rows(program):
    """(name, server options, whether the picture comes out whole, words told otherwise, the
    most exchanges the server may get or None, the user's time limit or None) for the
    program."""
    rows = []
    for fault, words in FAULT_WORDS.items():
        rows.append((f"{fault} on every exchange", [*FAULT_IMAGE, "--fault", fault], False,
                     words))
    # A slow reply is no failure, whichever it hits.
    rows.append(("slow on every exchange", [*FAULT_IMAGE, "--fault", "slow"], True, ""))
    # Nothing but empty records after the first data reply, under a time limit of the user's.
    most, limit = EMPTY_RECORDS["most"][program], EMPTY_RECORDS["time_limit"]
    rows.append((f"empty records after the first data reply, a {limit} s time limit",
                 [*FAULT_IMAGE, "--reply-cap", "1500", "--fault", "empty-records"], False,
                 EMPTY_RECORDS["words"], most, limit))
    rows.append((f"WX2 code blocks without bytes, a {limit} s time limit",
                 [*FAULT_WX2_IMAGE, "--fault", "empty-records"], False, EMPTY_RECORDS["words"],
                 most, limit))
    # One exchange that fails is tried again when another try may mend it, and the picture
    # comes out whole: nothing is told. A refusal the same request would meet again, and a server
    # that stopped answering, are not tried again: the host, whose one view made that exchange,
    # tells it; the viewer's two views (its window's and its overview's) each ask the server for
    # the same data, and the second brings what the first lacked, so its picture comes out whole.
    for fault in [*FAULT_WORDS, "slow", "stalled"]:
        told = NOT_TRIED_AGAIN.get(fault) if program == "host" else None
        rows.append((f"{fault} on the first exchange", [*FAULT_IMAGE, "--fault", f"{fault}@txn1"],
                     told is None, told or ""))
    # A WX2 image's empty reply package.
    rows.append(("an empty WX2 package to every exchange",
                 [*FAULT_WX2_IMAGE, "--package-fault", "empty"], False, ""))
    rows.append(("an empty WX2 package to the first exchange",
                 [*FAULT_WX2_IMAGE, "--package-fault", "empty@txn1"], True, ""))
    return [row + (None,) * (6 - len(row)) for row in rows]


def faults(case, program):
    """Every fault of the test server, on every exchange and on the first alone, each row a
    headless run of one program: the exit status and the words it tells, and whether the
    picture is the served container's."""
    case.fixtures.store_settings(NATIVE)
    references = {}
    for options in (FAULT_IMAGE, FAULT_WX2_IMAGE):
        _, container, server = _serve(case, "sound-" + options[0].strip("-"), options)
        references[options[0]] = _reference(case, program, container, FAULT_SIZE)
        case.desktop.processes.stop(server)

    def serve(row):
        label, options = row[:2]
        name = re.sub(r"\W+", "-", label)
        url, _, server = _serve(case, name, options)
        return row, url, server

    def run(row, url, server):
        label, options, whole, words, most, limit = row
        name = re.sub(r"\W+", "-", label)
        start = time.monotonic()
        code, err, path = _snapshot(case, program, url, name, FAULT_SIZE)
        took = time.monotonic() - start
        case.desktop.processes.stop(server)
        exchanges = _transactions(server)
        differing = _differing(path, references[options[0]])
        if whole:
            case.check(code == 0 and differing == 0 and not err,
                       f"{program}, {label}: the served picture, exit 0 and no word",
                       f"status {code}, {differing} pixels differ: {err!r}")
        else:
            case.check(code == 1 and re.search(TOLD[program] + ".*" + words, err),
                       f"{program}, {label}: exit 1, telling why", f"status {code}: {err!r}")
        if most is not None:
            case.check(exchanges <= most, f"{program}, {label}: at most {most} exchanges",
                       f"{exchanges} exchanges")
        if limit is not None:
            within = limit + EMPTY_RECORDS["started_within"]
            case.check(took < within, f"{program}, {label}: ended within the {limit} s limit "
                       f"(and {within - limit} s to start and write)", f"{took:.0f} s")

    rows = _fault_rows(program)
    # A stalled reply ends only when the client's low-speed limit (half a minute) gives up on
    # it: those rows run beside the others. Their servers start here, as every process of the
    # case is started from this thread. The rows with a time limit of the user's run last, alone,
    # under settings of their own.
    stalled = [serve(r) for r in rows if "stalled" in r[0]]
    threads = [threading.Thread(target=run, args=s) for s in stalled]
    for thread in threads:
        thread.start()
    for row in rows:
        if "stalled" not in row[0] and row[5] is None:
            run(*serve(row))
    for thread in threads:
        thread.join()
    for row in rows:
        if row[5] is not None:
            case.fixtures.store_settings(dict(NATIVE, DownloadTimeLimit=row[5]))
            run(*serve(row))
    case.fixtures.store_settings(NATIVE)


CASES = {f"stream_as_served_{image}": (lambda c, i=image: streamed_as_served(c, i))
         for image in IMAGES}
CASES["view_stream_capped_window"] = capped_window
CASES["view_stream_mended_window"] = mended_window
CASES["view_stream_faults"] = lambda c: faults(c, "view")
CASES["host_stream_faults"] = lambda c: faults(c, "host")

# Headless, what counts is the exit status, the words and the picture written; with a display,
# the picture on the screen (capped) or the message and the exit status (mended).
STAND_INS = {name: ("no_window", "early_exit_0", "short_picture_exit_0") for name in CASES}
STAND_INS["view_stream_capped_window"] = ("black_window", "frozen_window", "no_window")
STAND_INS["view_stream_mended_window"] = ("frozen_window", "no_window")
