"""The programs' command lines as a user gives them: what a failed Save As names, an answers file
that is not there, and a view asked for beside a snapshot, checked against GDAL's reading of the
image."""

import os

import steps
from screen import Picture

# A view of samples/terrain.tif (640 x 480) at 1:1 whose 400 x 260 picture area lies inside the
# image: its centre in fractions of the image, and that centre in pixels.
VIEW = (0.4, 0.45, 1.0)
CENTRE = (256, 216)


def save_as_missing_folder(case):
    """tellura-view --save-as into a folder that does not exist: it says so naming the file it
    could not write, never the source as if that had failed, and exits 1."""
    image = case.fixtures.sample("terrain.tif")
    out = os.path.join(case.fixtures.dir, "missing", "view.png")
    code, _, err = case.programs.run([case.programs.view_path, image, "--headless", "--save-as",
                                      out], display=False)
    lines = [line for line in err.splitlines() if line.strip()]
    case.check(code == 1, "tellura-view --save-as into a missing folder exits 1", f"status {code}",
               sees="exit")
    case.check(lines and all(out in line for line in lines),
               "each line it prints names the file it could not write", repr(lines), sees="told")
    case.check(not any("terrain.tif" in line for line in lines),
               "no line names the source image", repr(lines), sees="told")
    case.check(not os.path.exists(out), "nothing is written", sees="picture")


def answers_refused(case, how):
    """tellura-host with --answers it cannot use says so and exits 2, before any window or
    picture: a file that is not there, or a display, where the person answers."""
    image = case.fixtures.sample("terrain.wx4")
    snapshot = os.path.join(case.desktop.logs, "answered.png")
    missing = os.path.join(case.fixtures.dir, "no-answers.txt")
    if how == "missing file":
        argv = ["--headless", "--snapshot", snapshot, "--size", "320x240", "--answers", missing]
    else:
        answers = os.path.join(case.fixtures.dir, "answers.txt")
        with open(answers, "w") as f:
            f.write("dialog 1541 cancel\n")
        argv = ["--size", "320x240", "--answers", answers]
    started = case.programs.host(*argv, "--src", image)
    code = started.wait(30)
    if code is None:
        case.desktop.processes.stop(started)
    err = started.stderr()
    case.check(code == 2, f"tellura-host --answers with a {how} exits 2", f"status {code}: {err}",
               sees="exit")
    named = missing if how == "missing file" else "--headless"
    case.check(named in err, f"tellura-host --answers with a {how} says why, naming {named}",
               repr(err), sees="told")
    case.check(not os.path.exists(snapshot), "no picture is written", sees="picture")


def _shows_view(case, picture):
    """How many pixels of `picture` (the view's picture area) differ from the image at 1:1
    around CENTRE as GDAL reads it. The centre lies on a pixel's corner and the area's sizes are
    even, so every screen pixel shows one image pixel whole: the view is exact, to the pixel
    and the sample."""
    image, _ = case.fixtures.gdal_reading(case.fixtures.sample("terrain.tif"), "terrain")
    return picture.differing(image.viewed_at_1_to_1(CENTRE, picture.size))


def view_with_snapshot(case):
    """tellura-view --view with --snapshot, headless and with a display: the picture is the view
    asked for, the image at 1:1 around the given centre as GDAL reads it, not the fitted view."""
    image = case.fixtures.sample("terrain.tif")
    view = ",".join(str(v) for v in VIEW)
    out = os.path.join(case.desktop.logs, "view.png")
    code, _, err = case.programs.run([case.programs.view_path, image, "--headless", "--snapshot",
                                      out, "--size", "400x300", "--view", view], display=False)
    case.require(code == 0 and os.path.exists(out), "tellura-view --view --snapshot writes it",
                 f"status {code}: {err}", sees=("exit", "picture"))
    differing = _shows_view(case, Picture.load(out))
    case.check(differing == 0, "the snapshot shows the view asked for",
               f"{differing} pixels differ from GDAL's reading", sees="picture")
    started = case.programs.view(image, "--size", "400x300", "--view", view)
    window = steps.wait_window(case, started, steps.title_of("view", image))
    case.require(window, "the window of terrain.tif shows", sees="window")
    _, _, ww, wh = window.geometry()
    areas = [a for a in steps.drawing_areas(case, window) if (a[2], a[3]) != (ww, wh)]
    case.require(areas, "the screen reader sees the picture area", repr(areas), sees="answers")
    shown = window.settled_shot("view").crop(areas[0])
    differing = _shows_view(case, shown)
    case.check(differing == 0, "the window shows the view asked for",
               f"{differing} pixels differ from GDAL's reading", sees="picture")


CASES = {
    "view_save_as_missing_folder": save_as_missing_folder,
    "host_answers_missing_file": lambda c: answers_refused(c, "missing file"),
    "host_answers_with_display": lambda c: answers_refused(c, "display"),
    "view_snapshot_with_view": view_with_snapshot,
}

STAND_INS = {
    "view_save_as_missing_folder": ("no_window", "early_exit_0"),
    "host_answers_missing_file": ("no_window", "early_exit_0"),
    "host_answers_with_display": ("no_window", "early_exit_0"),
    # Headless the stand-ins are the program; the window must show the view too, to the pixel.
    "view_snapshot_with_view": ("black_window", "no_window", "early_exit_0", "shifted_1px",
                                "swapped_colours"),
}
