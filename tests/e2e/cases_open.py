"""Each program opening each kind of source, in a window: the title names the source and the
plug-in's picture is the headless picture of the same view; for the local files, both are the
image as GDAL reads it (for a Wavix file, the picture it was encoded from without loss)."""

import os
import re
import shutil
import subprocess

import steps
from case import Skip
from fixtures import first_line, start_helper, start_test_server
from programs import Window
from screen import Picture

JPIP_LAUNCHER = os.path.join("tests", "support", "jpip-peer", "serve")


def _file(name):
    def make(case):
        return case.fixtures.sample(name)
    return make


def _terrain(case):
    """samples/terrain.tif (640 x 480) as GDAL reads it, and the PPM that holds it."""
    return case.fixtures.gdal_reading(case.fixtures.sample("terrain.tif"), "terrain")


def _page(kind):
    """A page beside its image, naming it relatively, as a web page does."""
    def make(case):
        shutil.copy(case.fixtures.sample("terrain.wx4"), case.fixtures.path("terrain.wx4"))
        if kind == "object":
            return case.fixtures.object_page("terrain.wx4")
        return case.fixtures.embed_page("terrain.wx4")
    return make


def _image_server(scheme):
    """A stream from the project's image server, which keeps the picture it encoded without
    loss as served.ppm among the fixtures. The default transport asks the server for rendered
    pictures (imagelets), which this server does not make; the user chooses the native transport
    in Image Server Options, stored in the settings."""
    def make(case):
        case.fixtures.store_settings({"TransportFormat": "native"})
        url = start_test_server(case.desktop, case.fixtures, "--generate", "384x288x3",
                                "--levels", "3", "--picture-out",
                                case.fixtures.path("served.ppm"))
        return re.sub(r"^http:", scheme + ":", url)
    return make


def _served(case):
    """The picture the image server encoded (its --picture-out)."""
    with open(case.fixtures.path("served.ppm"), "rb") as f:
        return Picture.from_ppm(f.read()), None


# OpenJPEG's JPIP server and what the launcher runs it with, by their packages.
JPIP_SERVER = {"opj_server": "libopenjpip-server", "spawn-fcgi": "spawn-fcgi",
               "lighttpd": "lighttpd"}


# The second image `_jpip` serves with `other`: the first's picture upside down, coded with fewer
# levels.
JPIP_OTHER = "other.jp2"


def _flipped_ppm(source, target):
    """The binary PPM `source` upside down, written to `target`."""
    with open(source, "rb") as f:
        picture = Picture.from_ppm(f.read())
    row = picture.width * 3
    rows = [picture.rgb[y * row:(y + 1) * row] for y in range(picture.height)]
    with open(target, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % picture.size + b"".join(reversed(rows)))


def _jpip(case, other=False):
    """A JPEG 2000 image from OpenJPEG's JPIP server, through the project's launcher; with
    `other`, the server serves JPIP_OTHER beside it, another picture of the same size."""
    missing = [f"{tool} (package {package})" for tool, package in JPIP_SERVER.items()
               if not shutil.which(tool, path="/usr/sbin:/usr/bin:/sbin:/bin")]
    if missing:
        raise Skip("OpenJPEG's JPIP server cannot run without " + ", ".join(missing))
    launcher = os.path.join(case.source, JPIP_LAUNCHER)
    folder = case.fixtures.path("jpip")
    os.makedirs(folder)
    ppm = case.fixtures.path("terrain.ppm")
    subprocess.run(["gdal_translate", "-q", "-of", "PNM", case.fixtures.sample("terrain.tif"),
                    ppm], check=True, timeout=60)
    subprocess.run(["opj_compress", "-i", ppm, "-o", os.path.join(folder, "terrain.jp2"),
                    "-n", "4", "-b", "32,32", "-t", "128,128", "-p", "RPCL", "-PLT"], check=True,
                   capture_output=True, timeout=60)
    if other:
        flipped = case.fixtures.path("flipped.ppm")
        _flipped_ppm(ppm, flipped)
        subprocess.run(["opj_compress", "-i", flipped, "-o", os.path.join(folder, JPIP_OTHER),
                        "-n", "3", "-b", "32,32", "-t", "128,128", "-p", "RPCL", "-PLT"],
                       check=True, capture_output=True, timeout=60)
    # The server's indexer is a test tool of this build tree, not part of what the user runs.
    env = dict(case.desktop.user_env(),
               TELLURA_JPIP_INDEX=os.path.join(case.build, "tests", "jpip-peer-index"))
    server = case.desktop.processes.start("jpip-peer", [launcher, folder], env=env)
    base = first_line(server, seconds=60)
    return re.sub(r"^http:", "jpip:", base) + "/terrain.jp2?target=terrain.jp2"


SOURCES = {
    "file_tif": _file("terrain.tif"),
    "file_wx4": lambda c: c.fixtures.lossless_terrain_wx4(),
    "page_object": _page("object"),
    "page_embed": _page("embed"),
    "wvxlet": _image_server("wvxlet"),
    "getimage": _image_server("http"),
    "jpip": _jpip,
}


# The sources whose picture is known without the program: the picture each shows (GDAL's
# reading of the image encoded without loss, or the picture the image server encoded so).
KNOWN_PICTURES = {"file_tif": _terrain, "file_wx4": _terrain, "jpip": _terrain,
                  "wvxlet": _served, "getimage": _served}

# The programs that open the sources, and their options: tellura-view, and tellura-host through
# each face.
PROGRAMS = {"view": ("view", ()), "host": ("host", ()),
            "host_npapi": ("host", ("--face", "npapi"))}


def open_source(case, program_name, source_kind):
    program, options = PROGRAMS[program_name]
    source = SOURCES[source_kind](case)
    started, title = steps.start_program(case, program, source, *options)
    window = steps.wait_window(case, started, title)
    what = f"{program_name} {source_kind}"
    case.require(window, f"{what}: a window titled {title!r} shows",
                 f"windows: {_titles(case, started)}", sees="window")
    headless = steps.headless_picture(case, program, source, window, options=options)
    if source_kind not in KNOWN_PICTURES:
        case.check(steps.same_as_headless(case, window, headless, f"{program}-{source_kind}")
                   is True, f"{what}: the window shows the headless picture of the view",
                   sees="picture")
        return
    image, _ = KNOWN_PICTURES[source_kind](case)
    area = steps.picture_area(case, window)
    case.require(area, f"{what}: the screen reader sees the picture area", sees="answers")
    # Fitted, the view takes the largest power of two that the picture area holds: 1:1 here,
    # the image's middle at the area's.
    if not (image.width <= area[2] and image.height <= area[3]) or \
            (2 * image.width <= area[2] and 2 * image.height <= area[3]):
        raise RuntimeError(f"the window's {area[2:]} picture area does not fit the "
                           f"{image.size} image at 1:1")
    differing = steps.shows_at_1_to_1(case, window, area, image, f"{program_name}-{source_kind}")
    case.check(differing == 0, f"{what}: the window shows the image, fitted at 1:1, as it was "
               "encoded", f"{differing} of {area[2] * area[3]} pixels differ", sees="picture")
    expected = image.viewed_at_1_to_1((image.width / 2, image.height / 2), area[2:])
    parts = steps.headless_parts(Picture.load(headless), area, window.geometry()[2:])
    differing = min((part.differing(expected) for part in parts), default=None)
    case.check(differing == 0, f"{what}: the headless picture of the view is the same",
               f"{differing} pixels differ" if parts else "it is neither the picture area's "
               "size nor the window's", sees="picture")


def double_click(case):
    """A .wx4 file opened as a file manager opens it, after tellura-host --register in the
    user's fresh home: the desktop's default application for its type is the host."""
    image = case.fixtures.path("picture.wx4")
    shutil.copy(case.fixtures.sample("terrain.wx4"), image)
    code, _, err = case.programs.run([case.programs.host_path, "--register"], display=False)
    case.require(code == 0, "tellura-host --register succeeds", err, sees="exit")
    # Started, not run: the application it starts keeps gio's output open.
    opener = case.desktop.processes.start("gio-open", ["gio", "open", image],
                                          env=case.desktop.user_env())
    code = opener.wait(60)
    case.check(code == 0, "gio open picture.wx4 hands the file to an application",
               f"status {code}: {opener.stderr()}")
    window = Window(case.screen, None, r"picture\.wx4", seconds=60, owner="tellura-host")
    case.require(window, "double-clicking picture.wx4 opens a window naming it",
                 f"windows: {case.screen.find_windows('.')}", sees="window")
    headless = steps.headless_picture(case, "host", image, window)
    case.check(steps.same_as_headless(case, window, headless, "double-click") is True,
               "the window opened by the double click shows the headless picture",
               sees="picture")


def download_responsive(case):
    """An http URL of a Wavix file served slowly (about a minute): the window shows and answers
    the screen reader while the file is still coming, its status bar shows the amount come so
    far grow, and once the file is in the window shows the view asked for (at 1:1) of the picture
    encoded without loss: GDAL's reading of samples/terrain.tif at 1024 x 1024."""
    ppm = case.fixtures.path("slow.ppm")
    case.fixtures._run(["gdal_translate", "-q", "-of", "PNM", "-outsize", "1024", "1024", "-r",
                        "nearest", case.fixtures.sample("terrain.tif"), ppm])
    with open(ppm, "rb") as f:
        picture = Picture.from_ppm(f.read())
    image = case.fixtures.path("slow.wx4")
    case.fixtures._run([case.fixtures.tool("wavix-testenc"), "--wx4", "--input", ppm, "--levels",
                        "4", image])
    # Long enough for the window to show, and be looked at, on a loaded machine while the file
    # still comes.
    seconds = 60
    base, server = start_helper(case.desktop, "slow_server", case.fixtures.dir,
                                str(os.path.getsize(image) // seconds), name="slow-server")
    url = base + "/slow.wx4"
    started, title = steps.start_program(case, "view", url, "--view", "0.5,0.5,1")
    # Until the open ends the window may still carry the program's own name.
    window = steps.wait_window(case, started, f"^Tellura$|{title}", seconds=seconds // 2)
    case.require(window, "the window shows while the file downloads", sees="window")
    case.require("sent" not in server.stdout(),
                 "the download is still running while the window is looked at")
    case.check(steps.drawing_areas(case, window),
               "the window answers the screen reader while the file downloads", sees="answers")
    steps.check_amount_grows(case, started, window, re.sub(r"^http://", "", base))
    deadline = seconds * 2
    while "sent" not in server.stdout() and started.wait(1) is None and deadline > 0:
        deadline -= 1
    window = steps.wait_window(case, started, title, seconds=10)
    case.require(window and started.wait(0) is None,
                 "once the file is in, the window is still there", sees="window")
    area = steps.picture_area(case, window)
    case.require(area, "the screen reader sees the picture area", sees="answers")
    differing = steps.shows_at_1_to_1(case, window, area, picture, "slow-download")
    case.check(differing == 0, "once the file is in, the window shows the picture encoded",
               f"{differing} of {area[2] * area[3]} pixels differ", sees="picture")


def _titles(case, started):
    return [case.screen.title(w) for w in case.screen.find_windows(".", pid=started.pid)]


CASES = {f"{program}_open_{kind}": (lambda c, p=program, k=kind: open_source(c, p, k))
         for program, kinds in (("view", ("file_tif", "file_wx4", "wvxlet", "getimage",
                                           "jpip")),
                                 ("host", ("file_wx4", "page_object", "page_embed", "wvxlet",
                                           "getimage", "jpip")),
                                 ("host_npapi", ("file_wx4", "getimage")))
         for kind in kinds}
CASES["host_double_click_wx4"] = double_click
CASES["view_open_slow_download"] = download_responsive

# The picture must show: a black window fails, and so does one that never shows.
STAND_INS = {name: ("black_window", "no_window", "early_exit_0") for name in CASES}
# Where the picture is known without the program, it must be that picture, to the pixel.
STAND_INS.update({name: STAND_INS[name] + ("shifted_1px", "swapped_colours")
                  for name in CASES if name.split("_open_")[-1] in KNOWN_PICTURES})
# The window must keep answering while the file comes, and come to the picture encoded.
STAND_INS["view_open_slow_download"] = ("black_window", "frozen_window", "no_window",
                                        "shifted_1px")
