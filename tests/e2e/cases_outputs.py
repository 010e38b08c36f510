"""What the programs write without a display (tellura-view's snapshot, Save As and Print,
tellura-host's snapshot through either face) of a stream whose data do not all come: the picture
of what came is written, the words say what it lacks and the exit status is 1; a stream whose
data come is written whole, exit 0. A view still loading when the wait for it runs out is told
the same way, its picture holding what came; the end of the wait ends the exchanges under way,
however slowly a server sends them, and tellura-view's window and overview share the user's
download time limit. --snapshot without --headless is refused at once."""

import os
import re
import subprocess
import time

import cases_open
import cases_streams
import steps
from fixtures import generated_samples, start_jpip_proxy
from screen import Picture, printed

# What tellura-view writes, by its option, and the host's snapshot through each face.
VIEW_OUTPUTS = {"snapshot": ("--snapshot", "png"), "save-as": ("--save-as", "png"),
                "print-pdf": ("--print-pdf", "pdf")}
HOST_FACES = ("activex", "npapi")
OUTPUTS = [("view", kind) for kind in VIEW_OUTPUTS] + [(f"host-{face}", "snapshot")
                                                       for face in HOST_FACES]

# Large enough for the images at 1:1: Save As then writes the whole image.
SIZE = "800x640"
VIEW = "0.5,0.5,1"

# The words of a view whose data did not all come, by program; the cause after them is the
# server's answer in the downloaders' own words.
TOLD = {"view": r"the rest of \S+ could not be downloaded: .+\(status \S+\)",
        "host": r"the image is not shown whole: .+\(status \S+\)"}
STILL_LOADING = "its tiles were still loading when the wait for them ran out"

# The faults every data exchange meets: the server's option for each kind of stream (the
# project's image server's faults; for JPIP, what the proxy answers the window requests with).
FAULTS = {"empty": {"wavix": ["--fault", "empty"], "jpip": "empty"},
          "404": {"wavix": ["--fault", "404"], "jpip": "404"},
          "cut": {"wavix": ["--fault", "truncated"], "jpip": "cut"}}
WAVIX_IMAGES = {"wx4": ["--generate", "512x384x3", "--wx4"], "wx2": ["--wx2", "512x384x3"]}


def _write(case, program, output, source, name, extra_env=None, seconds=120, display=False):
    """Runs `program` ("view", "host-activex", "host-npapi") on the source to write one output
    (headless unless `display`): (exit status or None when it ran past `seconds`, standard
    error, the output's path)."""
    flag, extension = VIEW_OUTPUTS[output]
    out = os.path.join(case.desktop.logs, f"{name}-{program}-{output}.{extension}")
    if program == "view":
        argv = [case.programs.view_path, source, flag, out, "--view", VIEW]
    else:
        argv = [case.programs.host_path, "--face", program.split("-")[1], "--src", source,
                "--snapshot", out]
    argv += ["--size", SIZE] + ([] if display else ["--headless"])
    try:
        code, _, err = case.programs.run(argv, seconds=seconds, display=display,
                                         extra_env=extra_env)
    except subprocess.TimeoutExpired as e:
        err = e.stderr.decode() if isinstance(e.stderr, bytes) else (e.stderr or "")
        code = None
    return code, err.strip(), out


def _picture(path, printed_size=None):
    """The picture an output holds, or None when none was written or it cannot be read; of a
    PDF, its page as it renders, or with `printed_size` what the page shows where a picture of
    that many screen pixels belongs, taken back to that size (None when the page has ink
    elsewhere)."""
    if not os.path.exists(path):
        return None
    try:
        if path.endswith(".pdf") and printed_size:
            picture, wrong = printed(path, printed_size)
            return None if wrong else picture
        if path.endswith(".pdf"):
            return Picture.load_page(path)
        return Picture.load(path)
    except subprocess.CalledProcessError:
        return None


def _check_told(case, row, code, err, path, words):
    case.check(code == 1 and re.search(words, err), f"{row}: exit 1, telling why",
               f"status {code}: {err!r}", sees=("exit", "told"))
    case.check(_picture(path) is not None and "cannot write" not in err,
               f"{row}: what came is written all the same, and not said to be unwritten",
               repr(err), sees=("picture", "told"))


def _check_whole(case, row, code, err, path, reference):
    shown = _picture(path)
    differing = shown.differing(reference) if shown is not None else None
    case.check(code == 0 and not err and differing == 0,
               f"{row}: the whole picture, exit 0 and no word",
               f"status {code}, {differing} pixels differ: {err!r}",
               sees=("exit", "picture", "told"))


# The outputs that hold the image at 1:1 in their middle (Save As the whole image), which are
# checked against the picture encoded; a printed page's picture is resampled to the page.
AT_1_TO_1 = [("view", "snapshot"), ("view", "save-as")] + \
    [(f"host-{face}", "snapshot") for face in HOST_FACES]


def _references(case, source, name, encoded, lossy=False):
    """Each output of the local file `source`: what a stream of it must come to, once those at
    1:1 are seen to hold the picture `encoded` (from outside the programs; `lossy` for WX2)."""
    pictures = {}
    for program, output in OUTPUTS:
        code, err, path = _write(case, program, output, source, name)
        pictures[program, output] = _picture(path)
        case.require(code == 0 and pictures[program, output] is not None,
                     f"{program} {output} of the {name} file", f"status {code}: {err}",
                     sees=("exit", "picture"))
        if (program, output) in AT_1_TO_1:
            area = cases_streams.picture_area(program.split("-")[0], pictures[program, output])
            holds, detail = cases_streams.as_encoded(area, encoded, lossy)
            case.require(holds, f"{program} {output} of the {name} file holds the picture "
                         "encoded", detail, sees="picture")
        if output == "print-pdf":
            holds, detail = encoded.printed_on(path)
            case.require(holds, f"{program} {output} of the {name} file: the page holds the "
                         "picture encoded", detail, sees="picture")
    return pictures


def _outputs_of(case, url, name, references=None, cause=None):
    """Every output of the stream at `url`: with `references` (by program and output), the
    whole picture, exit 0; without, written, told and exit 1, the words naming `cause` when
    given."""
    for program, output in OUTPUTS:
        code, err, path = _write(case, program, output, url, name)
        row = f"{program} {output}, {name}"
        if references:
            _check_whole(case, row, code, err, path, references[program, output])
        else:
            _check_told(case, row, code, err, path, TOLD[program.split("-")[0]])
            if cause:
                case.check(cause in err, f"{row}: the words name the cause, {cause!r}",
                           repr(err), sees="told")


def wavix_faults(case, image):
    """Streams of the project's image server (the native transport): every output of a stream
    whose every data exchange is refused, answered empty or cut off is written, told and exits 1;
    of a sound stream it is the served container's picture, exit 0, which is the picture the
    server encoded."""
    case.fixtures.store_settings(cases_streams.NATIVE)
    url, container, server = cases_streams._serve(case, f"{image}-sound", WAVIX_IMAGES[image])
    references = _references(case, container, f"{image}-served",
                             cases_streams.encoded(case, f"{image}-sound"), lossy=image == "wx2")
    _outputs_of(case, url, f"{image}-sound", references)
    case.desktop.processes.stop(server)
    for fault, options in FAULTS.items():
        url, _, server = cases_streams._serve(case, f"{image}-{fault}",
                                              [*WAVIX_IMAGES[image], *options["wavix"]])
        _outputs_of(case, url, f"{image}-{fault}")
        case.desktop.processes.stop(server)


# Replies to the view's window that say the window is done (see window_proxy.py), by whether
# they are its own: the window at half its resolution, then nothing new; or the window on another
# image's session, which was sent all of that image before. What the view needs is then not all
# there: the reply is malformed. Beside them, the harmless look-alike: the window on another
# session of the view's own image, sent nothing before (None: the path of the view's image).
WINDOW_REPLIES = {"done-at-half-resolution": (["--half"], False),
                  "other-session": (["--other", f"/jpip/{cases_open.JPIP_OTHER}"
                                     f"?target={cases_open.JPIP_OTHER}"], False),
                  "own-image-other-session": (["--fresh", "--other", None], True)}
JPIP_MALFORMED = "the JPIP server's reply is empty or malformed"


def _jpip_references(case, other=False):
    """OpenJPEG's JPIP server (`other`: with a second image, see cases_open._jpip): the image's
    URL and each output of the file served, whose pictures at 1:1 are the source picture as GDAL
    reads it (the file is coded without loss)."""
    jpip_url = cases_open._jpip(case, other=other)
    served = os.path.join(case.fixtures.path("jpip"), "terrain.jp2")
    source, _ = case.fixtures.gdal_reading(case.fixtures.sample("terrain.tif"), "terrain")
    return jpip_url, _references(case, served, "jpip-served", source)


def jpip_faults(case):
    """OpenJPEG's JPIP server behind a proxy that answers every request of the view's window
    with 404, an empty reply or a reply cut off: every output is written, told and exits 1.
    Straight from the server, every output is that of the file served, exit 0, whose pictures at
    1:1 are the source picture as GDAL reads it (the file is coded without loss)."""
    jpip_url, references = _jpip_references(case)
    _outputs_of(case, jpip_url, "jpip-sound", references)
    for fault, options in FAULTS.items():
        url, proxy = start_jpip_proxy(case.desktop, jpip_url, "refusing_proxy", "--key", "fsiz",
                                      "--reply", options["jpip"], name=f"refusing-proxy-{fault}")
        _outputs_of(case, url, f"jpip-{fault}")
        case.check("refused" in proxy.stdout(), f"jpip {fault}: the view's window was refused",
                   proxy.stdout())
        case.desktop.processes.stop(proxy)


def jpip_window_replies(case):
    """OpenJPEG's JPIP server behind a proxy that answers the view's window with a reply that
    says the window is done (WINDOW_REPLIES): where the reply is not the window's, every output
    is written, told as a malformed reply and exits 1; where it is the window's, on another
    session of the same image, every output is that of the file served, exit 0."""
    jpip_url, references = _jpip_references(case, other=True)
    for reply, (options, harmless) in WINDOW_REPLIES.items():
        url, proxy = start_jpip_proxy(case.desktop, jpip_url, "window_proxy", *options,
                                      name=f"window-proxy-{reply}")
        if harmless:
            _outputs_of(case, url, f"jpip-{reply}", references)
        else:
            _outputs_of(case, url, f"jpip-{reply}", cause=JPIP_MALFORMED)
        case.check("answered" in proxy.stdout(),
                   f"jpip {reply}: the view's window was answered so", proxy.stdout())
        case.desktop.processes.stop(proxy)


# Short enough for a case to meet the end of the wait in seconds; a program that does not bound
# its wait by it runs the two minutes of its own limit, past this case's time for it. The wait
# counts from the program's start, so it leaves the start and the open some seconds on a loaded
# machine: with less, the wait may end the open rather than the view.
SETTLE = {"TELLURA_SETTLE_SECONDS": "6"}
SLOW_RUN_SECONDS = 60
# Every output, headless, and the host's snapshot with a display, which waits for the screen.
SETTLE_RUNS = [(program, output, False) for program, output in OUTPUTS] + \
    [(f"host-{face}", "snapshot", True) for face in HOST_FACES]

# The served image: the test server's first generated one, of three bands.
SERVED = (512, 384)
GENERATE = ["--generate", f"{SERVED[0]}x{SERVED[1]}x3"]
# A server whose first data exchanges come at once, each reply capped, and every later one stops
# half way: what comes before the wait for the view runs out is what those first replies bring,
# however loaded the machine, and far from all.
SLOW = ["--reply-cap", "1500", "--fault", "stalled@txn4-1000000"]
# A picture holds what came when a good share of its blocks of 16 x 16 pixels are not black and
# nearly all of those have the source picture's mean luma (R + 2G + B) / 4, within an eighth of
# the range: what comes first is coarse and its colour may come after its luma, but it is the
# source's. A black view, or another picture, does not.
BLOCK = 16
LUMA_TOLERANCE = 32
SHOWN_SHARE = 0.2
LUMA_SHARE = 0.9


def _row_name(program, output, display):
    return f"{program} {output}{' with a display' if display else ''}"


def _generated_picture(width, height, seed=1):
    """The picture the test server's encoder is given for a generated image of three bands (its
    first is seed 1): independent of the encoder, the server and the programs that decode what
    they send."""
    rgb = bytearray(width * height * 3)
    for band, samples in enumerate(generated_samples(width, height, 3, 0, 255, seed)):
        rgb[band::3] = bytes(samples)
    return Picture(width, height, bytes(rgb))


def _placed(picture, image):
    """The top-left corner where `image` lies whole, to the sample, in `picture`; None when it
    does not."""
    row = image.rgb[:image.width * 3]
    at = picture.rgb.find(row)
    while at >= 0 and at % 3:
        at = picture.rgb.find(row, at + 1)
    if at < 0:
        return None
    x, y = (at // 3) % picture.width, (at // 3) // picture.width
    if x + image.width > picture.width or y + image.height > picture.height:
        return None
    held = picture.crop((x, y, image.width, image.height)).differing(image) == 0
    return (x, y) if held else None


def _luma_held(shown, source):
    """What the shown picture of the image (the source picture at 1:1, or scaled by a whole
    number of pixels a block) holds of the source picture, block by block: the share of its
    blocks that are not black, and the share of those whose mean luma is the source's (see
    LUMA_TOLERANCE)."""
    scaled = shown.width * BLOCK // source.width
    pairs = [(a, b) for a, b in zip(shown.block_means(scaled), source.block_means(BLOCK))
             if max(a) > 0]
    luma = [(m[0] + 2 * m[1] + m[2]) / 4 for pair in pairs for m in pair]
    held = sum(1 for a, b in zip(luma[::2], luma[1::2]) if abs(a - b) <= LUMA_TOLERANCE)
    blocks = (source.width // BLOCK) * (source.height // BLOCK)
    return len(pairs) / blocks, held / len(pairs) if pairs else 0


def _image_area(picture, source):
    """Where an output of the served container shows the image, as a box of its picture; None
    when it does not. At 1:1 (a snapshot, Save As) the image lies there whole, to the sample; a
    printout, taken from the page back to the image's size, shows its whole picture, with the
    source's luma in every block."""
    at = _placed(picture, source)
    if at is not None:
        return (*at, *source.size)
    scale = picture.width * BLOCK / source.width
    whole = picture.width * source.height == picture.height * source.width and \
        scale == int(scale) and _luma_held(picture, source) == (1, 1)
    return (0, 0, *picture.size) if whole else None


def still_loading(case):
    """A server that answers its first exchanges, then stalls: every output, headless, ends
    once the wait for the view runs out, written, told and exit 1; so does the host's snapshot
    with a display, which waits for the screen. What each writes holds what came: where the
    output of the served container shows the source picture the server's encoder was given (at
    1:1, to the sample), a good share of the view is not black and has that picture's luma."""
    case.fixtures.store_settings(cases_streams.NATIVE)
    source = _generated_picture(*SERVED)
    for program, output, display in SETTLE_RUNS:
        row = _row_name(program, output, display)
        # Its own server: each run's first exchanges come at once.
        url, container, server = cases_streams._serve(case, "slow", [*GENERATE, *SLOW])
        code, err, path = _write(case, program, output, container,
                                 "served" + "-display" * display, display=display)
        served = _picture(path, SERVED)
        area = _image_area(served, source) if code == 0 and served is not None else None
        case.require(area is not None, f"{row} of the served container shows the source "
                     "picture whole", f"status {code}: {err}", sees=("exit", "picture"))
        start = time.monotonic()
        code, err, path = _write(case, program, output, url, "slow" + "-display" * display,
                                 extra_env=SETTLE, seconds=SLOW_RUN_SECONDS,
                                 display=display)
        # The other rows would wait as long: the case ends here.
        case.require(code is not None, f"{row}: ends once the wait for the view ran out",
                     f"still running after {time.monotonic() - start:.0f} s")
        _check_told(case, row, code, err, path, STILL_LOADING)
        shown = _picture(path, SERVED)
        held = _luma_held(shown.crop(area), source) \
            if shown is not None and shown.size == served.size else (0, 0)
        case.check(held[0] >= SHOWN_SHARE and held[1] >= LUMA_SHARE,
                   f"{row}: the picture holds what came, the source picture's luma over a good "
                   "share of the view", f"{held[0]:.0%} of its blocks are not black, "
                   f"{held[1]:.0%} of those have the source's luma", sees="picture")
        case.desktop.processes.stop(server)


# A reply the test server sends a 64-byte piece at a time every 2 s: soon enough for the HTTP
# layer's low-speed limit, and far too slow for a data reply to end in minutes. The view's main
# data exchange (the second), or every one but the schema's: the whole stream.
TRICKLES = {"exchange": ["--fault", "slow@txn2", "--slow-pause", "2000"],
            "stream": ["--fault", "slow", "--slow-pause", "2000"]}
# What a run may take beside its wait for the view, on a loaded machine: its start, its open,
# the end of what is under way, the output. One that lets an exchange finish runs minutes.
ENDS_WITHIN = 45


def trickled(case, trickle):
    """A server that trickles the view's data exchange, or the whole stream: every output ends
    soon after the wait for the view runs out, the exchange under way ended with it, written,
    told and exit 1."""
    case.fixtures.store_settings(cases_streams.NATIVE)
    bound = int(SETTLE["TELLURA_SETTLE_SECONDS"]) + ENDS_WITHIN
    for program, output, display in SETTLE_RUNS:
        row = _row_name(program, output, display)
        # Its own server: the exchanges of each run are counted from the first.
        url, _, server = cases_streams._serve(case, "trickled",
                                              [*GENERATE, *TRICKLES[trickle]])
        start = time.monotonic()
        code, err, path = _write(case, program, output, url, "trickled" + "-display" * display,
                                 extra_env=SETTLE, seconds=bound, display=display)
        # The other rows would wait as long: the case ends here.
        case.require(code is not None, f"{row}: ends within {bound} s",
                     f"still running after {time.monotonic() - start:.0f} s")
        _check_told(case, row, code, err, path, STILL_LOADING)
        case.check("fault slow" in server.stdout(), f"{row}: the {trickle} trickled",
                   server.stdout())
        case.desktop.processes.stop(server)


# The user's limit on the downloads of a view: the window's and the overview's share it.
TIME_LIMIT_SECONDS = 30


def two_views_time_limit(case):
    """tellura-view over a server that trickles every data exchange, with a DownloadTimeLimit
    far shorter than the wait for the view: the window's view and the overview's download share
    the limit, so the run ends within about one limit, not one each, told and exit 1."""
    case.fixtures.store_settings({**cases_streams.NATIVE, "DownloadTimeLimit": TIME_LIMIT_SECONDS})
    url, _, server = cases_streams._serve(case, "trickled", [*GENERATE, *TRICKLES["stream"]])
    bound = TIME_LIMIT_SECONDS * 3 // 2
    start = time.monotonic()
    code, err, path = _write(case, "view", "snapshot", url, "limited",
                             extra_env={"TELLURA_SETTLE_SECONDS": str(4 * TIME_LIMIT_SECONDS)},
                             seconds=bound)
    case.require(code is not None, f"tellura-view ends within {bound} s, about one limit of "
                 f"{TIME_LIMIT_SECONDS} s", f"still running after {time.monotonic() - start:.0f} s")
    _check_told(case, "tellura-view", code, err, path,
                r"could not be downloaded: .*time limit.*\(status \S+\)")
    case.desktop.processes.stop(server)


def snapshot_needs_headless(case):
    """tellura-view --snapshot with a display but without --headless is refused at once in
    words, exit 2, before any window opens; so are --save-as and --print-pdf."""
    image = case.fixtures.sample("terrain.tif")
    for output, (flag, extension) in VIEW_OUTPUTS.items():
        out = os.path.join(case.desktop.logs, f"windowed.{extension}")
        started = case.programs.view(image, flag, out, "--size", "400x300")
        # Looked for while it runs: once it has ended, its windows are gone anyway.
        window_seen = False
        deadline = time.monotonic() + 20
        while started.wait(0.1) is None and time.monotonic() < deadline:
            window_seen = window_seen or bool(case.screen.find_windows(steps.title_of("view",
                                                                                     image)))
        code = started.wait(0)
        err = started.stderr()
        case.check(code == 2 and "--headless" in err,
                   f"{output} without --headless: refused in words, exit 2",
                   f"status {code}: {err!r}", sees=("exit", "told"))
        case.check(not window_seen, f"{output} without --headless: no window opens",
                   sees="window")
        if code is None:
            case.desktop.processes.stop(started)


CASES = {
    "outputs_wx4_stream_faults": lambda c: wavix_faults(c, "wx4"),
    "outputs_wx2_stream_faults": lambda c: wavix_faults(c, "wx2"),
    "outputs_jpip_faults": jpip_faults,
    "outputs_jpip_window_replies": jpip_window_replies,
    "outputs_still_loading": still_loading,
    "outputs_trickled_exchange": lambda c: trickled(c, "exchange"),
    "outputs_trickled_stream": lambda c: trickled(c, "stream"),
    "view_two_views_time_limit": two_views_time_limit,
    "view_snapshot_needs_headless": snapshot_needs_headless,
}

# What counts is the exit status, the words and what is written, and that the picture written
# is the one encoded.
STAND_INS = {name: ("no_window", "early_exit_0", "short_picture_exit_0")
             for name in CASES}
STAND_INS.update({name: STAND_INS[name] + ("shifted_1px", "swapped_colours")
                  for name in ("outputs_wx4_stream_faults", "outputs_wx2_stream_faults",
                               "outputs_jpip_faults", "outputs_jpip_window_replies")})
# The printed page holds the picture, at its size.
STAND_INS["outputs_wx4_stream_faults"] += ("blank_print", "half_size_print")
STAND_INS["view_snapshot_needs_headless"] = ("no_window", "early_exit_0")
# A picture that leaves out what came, told as the view still loading, exit 1.
STAND_INS["outputs_still_loading"] += ("black_picture_told",)
