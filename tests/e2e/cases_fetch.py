"""Opens whose first exchanges with a server never end (a server that trickles its reply's
headers, then a body without end): the window draws and answers meanwhile, shows the amount
received grow, and closes at once; the user's time limit ends the open, told in words."""

import os
import re
import time

import steps
from fixtures import start_helper

TIME_LIMIT_WORDS = "the download took longer than its time limit"


# Each streamed source, and the setting that routes it: the image server's native transport
# fetches the Wvxlet schema first, its default one the imagelet page; a jpip: URL connects.
SOURCES = {
    "wvxlet": (lambda base: re.sub(r"^http:", "wvxlet:", base) + "/getimage?cat=c&img=i",
               {"TransportFormat": "native"}),
    "imagelet": (lambda base: base + "/getimage?cat=c&img=i", {}),
    "jpip": (lambda base: re.sub(r"^http:", "jpip:", base) + "/map.jp2?target=map.jp2", {}),
}


def _asked(server):
    return "asked" in server.stdout()


def responsive_while_fetching(case, kind):
    """tellura-view on a source whose server trickles: while the open's fetch hangs the window
    shows, the screen reader reads it, its status bar names the server and the amount received
    grows there, and Alt+F4 ends the program."""
    make_url, settings = SOURCES[kind]
    case.fixtures.store_settings(settings)
    base, server = start_helper(case.desktop, "trickle_server", name="trickle-server")
    url = make_url(base)
    started, title = steps.start_program(case, "view", url)
    # Until the open ends the window carries the program's own name.
    window = steps.wait_window(case, started, f"^Tellura$|{title}", seconds=30)
    case.require(window, f"{kind}: the window shows while the server trickles", sees="window")
    deadline = time.monotonic() + 20
    while not _asked(server) and time.monotonic() < deadline:
        time.sleep(0.2)
    case.require(_asked(server), f"{kind}: the program asked the server")
    case.check(steps.drawing_areas(case, window),
               f"{kind}: the window answers the screen reader while the fetch hangs",
               sees="answers")
    steps.check_amount_grows(case, started, window, re.sub(r"^http://", "", base))
    case.require(started.wait(0) is None, f"{kind}: the program runs on while the fetch hangs",
                 sees="window")
    # A window frozen by the fetch answers none of the closes.
    code = steps.close_with_keys(case, started, window)
    case.check(code is not None, f"{kind}: Alt+F4 ends the program while the fetch hangs",
               sees="answers")
    if code is None:
        case.desktop.processes.stop(started)


def time_limit_headless(case):
    """tellura-view --headless with a time limit of two seconds, on each streamed source whose
    server trickles: the open ends, says why in words, and the program answers 1."""
    base, _ = start_helper(case.desktop, "trickle_server", name="trickle-server")
    for kind, (make_url, settings) in SOURCES.items():
        case.fixtures.store_settings(dict(settings, DownloadTimeLimit=2))
        url = make_url(base)
        out = os.path.join(case.desktop.logs, f"trickle-{kind}.png")
        code, _, err = case.programs.run([case.programs.view_path, url, "--headless",
                                          "--snapshot", out, "--size", "320x240"],
                                         seconds=60, display=False)
        case.check(code == 1, f"{kind}: the open past its time limit answers 1",
                   f"status {code}: {err}", sees="exit")
        case.check(TIME_LIMIT_WORDS in err, f"{kind}: the program says the time limit ended it",
                   repr(err), sees="told")


CASES = {f"view_trickle_{kind}": (lambda c, k=kind: responsive_while_fetching(c, k))
         for kind in SOURCES}
CASES["view_trickle_time_limit_headless"] = time_limit_headless

# The window answers while the fetch hangs; headless, the time limit is told in words.
STAND_INS = {name: ("frozen_window", "no_window") for name in CASES}
STAND_INS["view_trickle_time_limit_headless"] = ("early_exit_0", "no_window")
