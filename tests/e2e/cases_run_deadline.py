"""One deadline for a headless run, counted from the program's start, its open included: over a
server that trickles the open's first exchange (a file downloaded whole, a Wvxlet or WX3 stream's
schema, a JPIP connect) each program, tellura-host through either face, ends soon after the wait
runs out, tells that the open was still under way when the wait for it ran out, naming the source,
and exits 1 without naming a picture. A local file, and a download that a slow server ends within
the wait, show whole, exit 0: a false refusal is a fault too. Without the test hook, the run's own
two minutes hold in each program and through either face: a download that a slow server ends
past the first minute shows whole, exit 0."""

import concurrent.futures
import os
import re
import subprocess
import time

import cases_open
import cases_streams
from fixtures import start_helper, start_test_server
from screen import Picture

# The run's wait, and what a run may take past it on a loaded machine: its start and exit, the
# end of the exchange under way. One that waits for the open without bound runs minutes.
WAIT_SECONDS = 8
MARGIN_SECONDS = 7
# A slow download's length: well within the wait, however loaded the machine.
SLOW_SECONDS = 2
# The test server's pause before each 64-byte piece of a trickled schema: its first piece comes
# later than a run may end.
SCHEMA_PAUSE_MS = 20000

# The run's own wait, without the test hook; and how long the slow server takes over a download
# that must show whole within it: past the minute that a face once waited at most.
RUN_WAIT_SECONDS = 120
LONG_SECONDS = 75

# The runs under way at once: few enough that their starts, on two loaded cores, leave each its
# margin.
SIDE_BY_SIDE = 3

# The image area at 1:1: the 640 x 480 picture fits it once and not twice.
SIZE = "800x560"
WHOLE = None
TOLD = "the open was still under way when the wait for it ran out"
PAGE_TOLD = "cannot download the page: the download took longer than its time limit"

# tellura-view, and tellura-host through each face.
PROGRAMS = {"view": ("view", ()), "host-activex": ("host", ("--face", "activex")),
            "host-npapi": ("host", ("--face", "npapi"))}


def _rows(case):
    """Each route of the open: (name, source, what must come of it: WHOLE, or the words that tell
    the wait ran out). The trickling servers serve every row that reaches them."""
    case.fixtures.store_settings(cases_streams.NATIVE)
    local = case.fixtures.lossless_terrain_wx4()
    rate = os.path.getsize(local) // SLOW_SECONDS
    slow, _ = start_helper(case.desktop, "slow_server", os.path.dirname(local), str(rate))
    trickle, _ = start_helper(case.desktop, "trickle_server")
    schema = ["--fault", "slow", "--fault-schema", "--slow-pause", str(SCHEMA_PAUSE_MS)]
    wvxlet = start_test_server(case.desktop, case.fixtures, "--wx2", "512x384x3", *schema)
    wx3 = start_test_server(case.desktop, case.fixtures, "--generate", "512x384x3", *schema)
    return [
        ("a local file", local, WHOLE),
        ("a download a slow server ends in time", f"{slow}/{os.path.basename(local)}", WHOLE),
        ("a whole download trickled", f"{trickle}/trickled.wx4", TOLD),
        ("a Wvxlet schema trickled", re.sub(r"^http:", "wvxlet:", wvxlet), TOLD),
        ("a WX3 stream's schema trickled", wx3, TOLD),
        ("a JPIP connect trickled",
         re.sub(r"^http:", "jpip:", trickle) + "/map.jp2?target=map.jp2", TOLD),
        # tellura-host's page, read before the open.
        ("a page trickled", f"{trickle}/page.html", PAGE_TOLD),
    ]


def _run(case, program, source, out, page=False, wait=WAIT_SECONDS):
    """The program's headless snapshot of `source` (tellura-host's PAGE when `page`), with the
    test hook's wait of `wait` seconds (None: the run's own two minutes): (exit status or None
    when it ran past its bound, standard output, standard error, seconds taken)."""
    kind, options = PROGRAMS[program]
    path = case.programs.view_path if kind == "view" else case.programs.host_path
    argv = [path, source] if kind == "view" or page else [path, *options, "--src", source]
    argv += ["--headless", "--snapshot", out, "--size", SIZE]
    start = time.monotonic()
    try:
        code, stdout, err = case.programs.run(
            argv, seconds=(wait or RUN_WAIT_SECONDS) + MARGIN_SECONDS, display=False,
            extra_env={"TELLURA_SETTLE_SECONDS": str(wait)} if wait else None)
    except subprocess.TimeoutExpired as e:
        code, stdout = None, ""
        err = e.stderr.decode() if isinstance(e.stderr, bytes) else (e.stderr or "")
    return code, stdout, err.strip(), time.monotonic() - start


def run_deadline(case, programs):
    """Every route of the open through each of `programs`."""
    rows = _rows(case)
    source, _ = cases_open._terrain(case)
    runs = [(program, name, url, told, os.path.join(case.desktop.logs, f"{program}-{index}.png"))
            for program in programs for index, (name, url, told) in enumerate(rows)
            if told != PAGE_TOLD or program != "view"]
    # A trickled row spends its run waiting: a few run side by side, and the case checks each
    # in its turn once all ended.
    def run(program, _, url, told, out):
        return _run(case, program, url, out, page=told == PAGE_TOLD)

    with concurrent.futures.ThreadPoolExecutor(max_workers=SIDE_BY_SIDE) as pool:
        ended = list(pool.map(lambda r: run(*r), runs))
    for (program, name, url, told, out), (code, stdout, err, took) in zip(runs, ended):
        row = f"{program}, {name}"
        if told is WHOLE:
            area = None
            if code == 0 and os.path.exists(out):
                area = cases_streams.picture_area(program.split("-")[0], Picture.load(out))
            holds, detail = cases_streams.as_encoded(area, source, False) if area \
                else (False, "no picture")
            case.check(code == 0 and not err and holds,
                       f"{row}: shows whole, exit 0 and no word (after {took:.1f} s)",
                       f"status {code} after {took:.1f} s: {detail}: {err!r}",
                       sees=("picture", "told", "exit"))
            continue
        # On time taken: no stand-in's fault shows in it.
        case.check(code is not None, f"{row}: ends within {WAIT_SECONDS + MARGIN_SECONDS} s "
                   f"of its start, the wait of {WAIT_SECONDS} s and a margin (after "
                   f"{took:.1f} s)", f"still running after {took:.1f} s")
        if code is None:
            continue
        # The page's words are the host's of any page it could not download.
        named = told == PAGE_TOLD or url in err
        case.check(code == 1 and told in err and named,
                   f"{row}: exit 1, telling the wait ran out, naming the source",
                   f"status {code} after {took:.1f} s: {err!r}", sees=("exit", "told"))
        case.check(out not in stdout and (program != "view" or not os.path.exists(out)),
                   f"{row}: names no picture", f"{stdout!r}", sees="picture")


def long_download(case):
    """The run's own two minutes, the test hook unset: a download that a slow server ends after
    LONG_SECONDS shows whole, exit 0, through each program and either face of tellura-host, all
    three side by side."""
    source, _ = cases_open._terrain(case)
    local = case.fixtures.lossless_terrain_wx4()
    rate = max(1, os.path.getsize(local) // LONG_SECONDS)
    slow, _ = start_helper(case.desktop, "slow_server", os.path.dirname(local), str(rate))
    url = f"{slow}/{os.path.basename(local)}"
    runs = [(program, os.path.join(case.desktop.logs, f"long-{program}.png"))
            for program in PROGRAMS]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
        ended = list(pool.map(lambda r: _run(case, r[0], url, r[1], wait=None), runs))
    for (program, out), (code, stdout, err, took) in zip(runs, ended):
        area = None
        if code == 0 and os.path.exists(out):
            area = cases_streams.picture_area(program.split("-")[0], Picture.load(out))
        holds, detail = cases_streams.as_encoded(area, source, False) if area \
            else (False, "no picture")
        case.check(code == 0 and not err and holds and out in stdout,
                   f"{program}, a download ending after {LONG_SECONDS} s: shows whole, exit 0 and "
                   f"no word (after {took:.1f} s)",
                   f"status {code} after {took:.1f} s: {detail}: {err!r}",
                   sees=("picture", "told", "exit"))
        # On time taken: the row means something only when the download outlasted a minute.
        case.check(code is None or took > 60,
                     f"{program}: the download outlasted a minute ({took:.1f} s)",
                     f"the run ended after {took:.1f} s")


CASES = {
    "view_run_deadline": lambda c: run_deadline(c, ["view"]),
    "host_run_deadline": lambda c: run_deadline(c, ["host-activex", "host-npapi"]),
    "run_deadline_long_download": long_download,
}

# The local file and the slow download must show whole; every trickled route must end, told.
STAND_INS = {name: ("no_window", "early_exit_0", "short_picture_exit_0") for name in CASES}
