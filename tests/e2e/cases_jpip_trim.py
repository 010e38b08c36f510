"""JPIP windows the server trims: OpenJPEG's JPIP server behind a proxy that serves no more than a
part of each window asked for and says so in the reply's headers. Where the rest comes when
asked for, both programs show the file's picture; where it never comes, they say so and exit 1,
their picture short of it."""

import os

import cases_open
import cases_streams
import steps
from fixtures import start_jpip_proxy
from screen import Picture

# The view of a 320 x 240 snapshot, a 320 x 200 picture area, is the 640 x 480 image fitted at a
# quarter of its size, 160 x 120 at its third level: the proxy serves at most 64 x 48 of each
# window, so the window comes in pieces.
TRIM = ("64", "48")
REDUCE = 2
CUT_SHORT_WORDS = "the JPIP server sent only part of the view asked for, and not the rest"


def _through_proxy(case, *options):
    """The JPIP image's URL through a trimming proxy in front of OpenJPEG's server, and the
    proxy."""
    return start_jpip_proxy(case.desktop, cases_open.SOURCES["jpip"](case), "trimming_proxy",
                            *TRIM, *options, name="trimming-proxy")


def _trimmed(asked):
    """The requests whose window the proxy served smaller than asked."""
    return [line for line in asked.splitlines()
            if line.startswith("asked ") and line.split()[1:4] != line.split()[5:8]]


def rest_comes(case):
    """The proxy trims every window: the programs ask for the rest, piece by piece, and show the
    file's picture, exit 0: OpenJPEG's decode of the file at the view's level, fitted."""
    url, proxy = _through_proxy(case)
    local = os.path.join(case.fixtures.path("jpip"), "terrain.jp2")
    expected = case.fixtures.openjpeg_reading(local, "terrain-reduced", REDUCE)
    for program in ("view", "host-activex", "host-npapi"):
        code, err, shown = steps.run_headless(case, program, url, f"jpip-trimmed-{program}")
        case.check(code == 0 and os.path.exists(shown),
                   f"{program}: the trimmed stream's picture is written, exit 0",
                   f"status {code}: {err}", sees=("exit", "picture"))
        if os.path.exists(shown):
            area = cases_streams.picture_area(program.split("-")[0], Picture.load(shown))
            holds, detail = cases_streams.as_encoded(area, expected, lossy=False)
            case.check(holds, f"{program}: the picture is OpenJPEG's decode of the file",
                       detail, sees="picture")
    asked = proxy.stdout()
    offsets = {line.split()[6] for line in _trimmed(asked)}
    case.check(len(offsets) > 4, "the proxy trimmed windows, and the pieces left were asked for",
               asked)


def rest_never_comes(case):
    """The proxy serves every window as it trimmed the first: the programs say that the server
    sent only part of the view, and exit 1."""
    url, proxy = _through_proxy(case, "--first")
    for program in ("view", "host-activex", "host-npapi"):
        code, err, _ = steps.run_headless(case, program, url, f"jpip-cut-short-{program}")
        case.check(code == 1, f"{program}: a view short of its window ends with exit 1",
                   f"status {code}: {err}", sees="exit")
        case.check(CUT_SHORT_WORDS in err, f"{program}: says the server sent only part of it",
                   repr(err), sees="told")
    case.check(_trimmed(proxy.stdout()), "the proxy trimmed the windows", proxy.stdout())


CASES = {
    "jpip_trimmed_window_rest_comes": rest_comes,
    "jpip_trimmed_window_rest_never_comes": rest_never_comes,
}

STAND_INS = {name: ("no_window", "early_exit_0") for name in CASES}
# The picture that comes whole is the file's, as OpenJPEG decodes it.
STAND_INS["jpip_trimmed_window_rest_comes"] += ("shifted_1px", "swapped_colours")
