"""Streamed views over the project's image server (the native transport): once a view's
downloads end, what the programs show is the served container's own picture, whatever the
server's reply cap, and that is the picture the server encoded (to the pixel where it was encoded
without loss; for WX2, within what its coding loses); a server that fails is told in words and the
exit status, unless trying the exchange again mended it; and an empty reply is a failure, not a
black picture."""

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
    """Starts the test server; its URL and the container file it serves (--out). The picture it
    encoded is kept beside it (encoded(case, name))."""
    container = case.fixtures.path(name + ".wx3")
    server = case.desktop.processes.start(
        "wavix-testserver", [case.fixtures.tool("wavix-testserver"), *options, "--out",
                             container, "--picture-out", case.fixtures.path(name + ".ppm")],
        env=case.desktop.user_env())
    return first_line(server), container, server


def encoded(case, name):
    """The picture the server of `name` encoded: the reference, from outside the programs, of
    what they show of it."""
    with open(case.fixtures.path(name + ".ppm"), "rb") as f:
        return Picture.from_ppm(f.read())


# The least peak signal-to-noise ratio, in dB, of a WX2 picture against the picture it was
# encoded from: the test server's coding loses little of its generated pictures (near 80 dB at
# 1024 x 768), where the same picture one pixel off comes near 30 dB and with red and blue
# swapped near 22.
WX2_PSNR = 50


# The host's headless picture is the whole control: its tool and status bars lie below the
# picture area.
HOST_BARS = 40


def picture_area(program, picture):
    """The picture area of a program's headless picture."""
    if program == "view":
        return picture
    return picture.crop((0, 0, picture.width, picture.height - HOST_BARS))


def as_encoded(shown, picture, lossy):
    """Whether `shown`, a picture area that shows the image at 1:1 in its middle, is the encoded
    `picture` (to the pixel, or when `lossy` within WX2_PSNR over the image's part): (holds, what
    differs)."""
    expected = picture.viewed_at_1_to_1((picture.width / 2, picture.height / 2), shown.size)
    if not lossy:
        differing = shown.differing(expected)
        return differing == 0, f"{differing} pixels differ from the encoded picture"
    w, h = min(shown.width, picture.width), min(shown.height, picture.height)
    box = ((shown.width - w) // 2, (shown.height - h) // 2, w, h)
    psnr = shown.crop(box).psnr(expected.crop(box))
    return psnr >= WX2_PSNR, f"{psnr:.1f} dB from the encoded picture (at least {WX2_PSNR})"


def _transactions(server):
    return sum(1 for line in server.stdout().splitlines() if line.startswith("transaction "))


def _snapshot(case, program, source, name, size):
    """The program's headless picture of `source`, the image at 1:1 in its middle: (exit
    status, standard error, PNG path)."""
    out = os.path.join(case.desktop.logs, f"{program}-{name}.png")
    if program == "view":
        argv = [case.programs.view_path, source, "--view", "0.5,0.5,1"]
    else:
        argv = [case.programs.host_path, "--src", source, "--call", "NavigateTo(0.5,0.5,1)"]
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size", size],
                                     display=False)
    return code, err.strip(), out


def _reference(case, program, container, name, size, lossy):
    """The program's picture of the served container file itself, once it is seen to be the
    picture the server encoded."""
    code, err, path = _snapshot(case, program, container, "served-" + name, size)
    case.require(code == 0 and os.path.exists(path),
                 f"{program}: the served container shows", f"status {code}: {err}",
                 sees=("exit", "picture"))
    picture = Picture.load(path)
    holds, detail = as_encoded(picture_area(program, picture), encoded(case, name), lossy)
    case.require(holds, f"{program}: the served container shows the picture encoded", detail,
                 sees="picture")
    return picture


# A block of the picture area (BLOCK_SIDE pixels square) holds nothing but the served picture
# when it is black (nothing came there) or its mean comes within BLOCK_TOLERANCE of the served
# picture's in each sample: what came first may be coarse, but it is the image's.
BLOCK_SIDE = 16
BLOCK_TOLERANCE = 32


def _holds_only_served(program, path, reference):
    """Whether the picture at `path` holds nothing but what the program's picture of the
    served container (`reference`) shows, block by block: (holds, what differs)."""
    if not os.path.exists(path):
        return False, "no picture was written"
    shown = picture_area(program, Picture.load(path))
    expected = picture_area(program, reference)
    if shown.size != expected.size:
        return False, f"a picture of {shown.size}, not {expected.size}"
    foreign = [i for i, (a, b) in enumerate(zip(shown.block_means(BLOCK_SIDE),
                                                expected.block_means(BLOCK_SIDE)))
               if max(a) > 8 and max(abs(x - y) for x, y in zip(a, b)) > BLOCK_TOLERANCE]
    return not foreign, f"{len(foreign)} blocks of {BLOCK_SIDE} pixels hold something else"


def _differing(path, reference):
    return Picture.load(path).differing(reference) if os.path.exists(path) else -1


def streamed_as_served(case, image):
    """Each program on the image streamed under each reply cap, headless: exit 0 and the
    picture of the served container, to the pixel."""
    case.fixtures.store_settings(NATIVE)
    references = {}
    for cap in REPLY_CAPS:
        name = f"{image}-cap{cap}"
        url, container, server = _serve(case, name, [*IMAGES[image], "--reply-cap", str(cap)])
        for program in ("view", "host"):
            if program not in references:
                references[program] = _reference(case, program, container, name, VIEW_SIZE,
                                                 "--wx2" in IMAGES[image])
            before = _transactions(server)
            code, err, path = _snapshot(case, program, url, f"cap{cap}", VIEW_SIZE)
            differing = _differing(path, references[program])
            case.check(code == 0 and differing == 0,
                       f"{program}, {image} under reply cap {cap}: the served picture, exit 0",
                       f"status {code}, {differing} pixels differ after "
                       f"{_transactions(server) - before} exchanges: {err!r}",
                       sees=("exit", "picture"))
        case.desktop.processes.stop(server)


def capped_window(case):
    """tellura-view with a display on a stream under a 1500-byte reply cap: the window comes
    to the picture the server encoded, fitted at 1:1, not a blurry one that stays."""
    case.fixtures.store_settings(NATIVE)
    url, _, _ = _serve(case, "capped", [*IMAGES["wx3_512"], "--reply-cap", "1500"])
    started, title = steps.start_program(case, "view", url)
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of the stream shows", f"no window titled {title!r}",
                 sees="window")
    area = steps.picture_area(case, window)
    case.require(area, "the screen reader sees the picture area", sees="answers")
    differing = steps.shows_at_1_to_1(case, window, area, encoded(case, "capped"), "capped")
    case.check(differing == 0, "the window shows the served picture once the downloads end",
               f"{differing} of {area[2] * area[3]} pixels differ from the picture encoded",
               sees="picture")


def mended_window(case):
    """tellura-view with a display, on a server that fails every try of the first view's
    download: a message over the window tells it. Zoomed in to 1:1, the view's downloads
    succeed, and once it shows the picture encoded, closing the window ends the program with
    status 0 and nothing more said: the view shown lacks nothing."""
    case.fixtures.store_settings(NATIVE)
    url, _, _ = _serve(case, "mended", [*IMAGES["wx4_1024"], "--fault", "500@txn1-3"])
    started, title = steps.start_program(case, "view", url)
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of the stream shows", f"no window titled {title!r}",
                 sees="window")
    told = None
    deadline = time.monotonic() + 30
    while told is None and time.monotonic() < deadline and not screen_reader.hung(started.pid):
        # The status bar tells it too: only a message counts.
        for node in screen_reader.windows(started.pid, case.desktop.tool_env()):
            if steps.is_message(node) and any("could not be downloaded" in t
                                              for t in node.texts()):
                told = node
        time.sleep(0.2)
    # A window that stops answering never shows the message, nor answers the screen reader.
    case.require(told is not None, "a message tells that the view's downloads failed",
                 sees=("told", "answers"))
    steps.press_button(case, told, "OK")
    area = steps.picture_area(case, window)
    case.require(area, "the screen reader sees the picture area", sees="answers")
    case.screen.activate(window.id)
    # Fitted, the image shows at 1/2; the key zooms in to 1:1.
    case.screen.key("KP_Add")
    differing = steps.shows_at_1_to_1(case, window, area, encoded(case, "mended"), "zoomed")
    case.check(differing == 0, "zoomed in, the window shows the picture encoded",
               f"{differing} of {area[2] * area[3]} pixels differ", sees="picture")
    code = steps.close_with_keys(case, started, window)
    err = started.stderr()
    case.check(code == 0 and "could not be downloaded" not in err,
               "closed on a whole view, the program ends with status 0 and tells nothing",
               f"status {code}: {err!r}", sees=("exit", "told", "answers"))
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
# MSE and data requests) and three tries of at most two exchanges. Each program may have two
# views downloading: tellura-view its window's and its overview's, tellura-host the whole image
# it shows first and the view NavigateTo asks for, when the first began downloading before the
# call came (on a loaded machine). The user's time limit does not wait for the programs' own
# ends: they end within it.
EMPTY_RECORDS = {"words": "malformed", "most": {"view": 2 * (2 + 3 * 2), "host": 2 * (2 + 3 * 2)},
                 "time_limit": 10, "started_within": 20}


def _fault_rows(program):
    """(name, server options, whether the picture comes out whole, words told otherwise, the
    most exchanges the server may get or None, the user's time limit or None) for the program;
    whole is None where either is honest: whole with exit 0, or told with exit 1."""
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
    # tells it. The viewer's two views (its window's and its overview's) each ask the server for
    # data, and which of them meets the first exchange, and whether the other's later exchanges
    # bring what that one lacked, is up to how their downloads happen to go: its picture comes
    # out whole, or the failure is told.
    for fault in [*FAULT_WORDS, "slow", "stalled"]:
        told = NOT_TRIED_AGAIN.get(fault)
        whole = True if told is None else False if program == "host" else None
        rows.append((f"{fault} on the first exchange", [*FAULT_IMAGE, "--fault", f"{fault}@txn1"],
                     whole, told or ""))
    # A WX2 image's empty reply package.
    rows.append(("an empty WX2 package to every exchange",
                 [*FAULT_WX2_IMAGE, "--package-fault", "empty"], False, ""))
    rows.append(("an empty WX2 package to the first exchange",
                 [*FAULT_WX2_IMAGE, "--package-fault", "empty@txn1"], True, ""))
    return [row + (None,) * (6 - len(row)) for row in rows]


def faults(case, program):
    """Every fault of the test server, on every exchange and on the first alone, each row a
    headless run of one program: the exit status and the words it tells, and whether the
    picture is the served container's; where it is not, it holds nothing else (what came of it,
    or black where nothing came)."""
    case.fixtures.store_settings(NATIVE)
    references = {}
    for options in (FAULT_IMAGE, FAULT_WX2_IMAGE):
        name = "sound-" + options[0].strip("-")
        _, container, server = _serve(case, name, options)
        references[options[0]] = _reference(case, program, container, name, FAULT_SIZE,
                                            options is FAULT_WX2_IMAGE)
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
        shown_whole = code == 0 and differing == 0 and not err
        told = code == 1 and re.search(TOLD[program] + ".*" + words, err)
        if whole:
            case.check(shown_whole, f"{program}, {label}: the served picture, exit 0 and no word",
                       f"status {code}, {differing} pixels differ: {err!r}",
                       sees=("exit", "picture", "told"))
        elif whole is None:
            case.check(shown_whole or told, f"{program}, {label}: the served picture, exit 0 "
                       "and no word; or exit 1, telling why",
                       f"status {code}, {differing} pixels differ: {err!r}",
                       sees=("exit", "picture", "told"))
        else:
            case.check(told, f"{program}, {label}: exit 1, telling why",
                       f"status {code}: {err!r}", sees=("exit", "told"))
        if not shown_whole:
            # Told, what came is written all the same, and it is the image's.
            holds, detail = _holds_only_served(program, path, references[options[0]])
            case.check(holds, f"{program}, {label}: the picture written holds nothing but the "
                       "served picture's", detail, sees="picture")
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
# Each picture is the one encoded, so a program that draws every picture wrong fails too.
STAND_INS = {name: ("no_window", "early_exit_0", "short_picture_exit_0", "shifted_1px",
                    "swapped_colours") for name in CASES}
STAND_INS["view_stream_capped_window"] = ("black_window", "frozen_window", "no_window",
                                          "shifted_1px", "swapped_colours")
STAND_INS["view_stream_mended_window"] = ("frozen_window", "no_window")
# A picture told of holds what came, nothing else.
STAND_INS["host_stream_faults"] += ("garbled_picture_told",)
