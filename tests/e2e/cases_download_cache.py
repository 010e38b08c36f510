"""A whole download (an http URL of a WX4 or JPEG 2000 file) that was not the file the server
holds: cut short by a connection closed before its end (which HTTP, without a length, cannot
tell from a whole reply), with garbage after it, with a byte of its header changed, or empty.
The program that meets it tells the damage, and drops the cache entry, so that the next run,
the server sound again, asks for the file again and shows the image whole. Beside them, sound
files whose open fails for another reason (a password not given or wrong, samples the display
does not take) keep their entry: the next run asks the server nothing."""

import os
import re

import cases_streams
import sample_types
from fixtures import start_helper
from screen import Picture

# The picture the files hold: GDAL's reading of the bundled sample, made smaller.
WIDTH, HEIGHT = 256, 192
# Each face of the host fits the image at 1:1 in a picture area of the image's height; the
# viewer shows it at 1:1 with --view.
SIZE = f"{WIDTH + 44}x{HEIGHT + cases_streams.HOST_BARS}"
PROGRAMS = ("view", "host-activex", "host-npapi")
PASSWORD = "s3cret"


def _files(case, kind):
    """The served files of the format `kind` ("wx4" or "jp2") in a folder of their own, and the
    picture the sound image shows: the sample's picture in a lossless file (GDAL's reading of the
    sample; for JPEG 2000, OpenJPEG's reading of the file), and the look-alikes: a file of
    samples the display does not take and, for WX4, the image locked."""
    folder = case.fixtures.path("served")
    os.makedirs(folder, exist_ok=True)
    ppm = case.fixtures.path("picture.ppm")
    case.fixtures._run(["gdal_translate", "-q", "-of", "PNM", "-outsize", str(WIDTH),
                        str(HEIGHT), case.fixtures.sample("terrain.tif"), ppm])
    testenc = case.fixtures.tool("wavix-testenc")
    image = os.path.join(folder, "image." + kind)
    if kind == "wx4":
        case.fixtures._run([testenc, "--wx4", "--input", ppm, "--levels", "3", image])
        case.fixtures._run([testenc, "--wx4", "--input", ppm, "--levels", "3", "--lock",
                            PASSWORD, "--scale-lock", "0,3", os.path.join(folder, "locked.wx4")])
        with open(ppm, "rb") as f:
            picture = Picture.from_ppm(f.read())
    else:
        case.fixtures._run(["opj_compress", "-i", ppm, "-o", image, "-n", "4"])
        picture = case.fixtures.openjpeg_reading(image, "image-jp2")
    row = {"wx4": "wx4-u32-grey.wx4", "jp2": "j2k-u32-20bit-grey.jp2"}[kind]
    made = sample_types.BY_NAME[row].make(case.fixtures.dir, os.path.dirname(testenc))
    os.replace(made, os.path.join(folder, "refused." + kind))
    return folder, picture


# Each damaged reply, by the control file's word (damaging_server.py); a header byte of each
# format: the WX4 file's header packet, the JPEG 2000 file's image header box.
DAMAGE = [("cut at 60% (no length)", "cut:60"),
          ("cut at 99% (no length)", "cut:99"),
          ("garbage after it", "garbage"),
          ("a header byte changed", "flip:{header}"),
          ("empty", "empty")]
HEADER_BYTE = {"wx4": 20, "jp2": 50}
# The sound files whose open fails for another reason: the file, how the person answers the
# password (host faces; the viewer, headless, answers no dialog: a cancel), and the words.
LOOK_ALIKES = [("a locked image, the password cancelled", "locked.wx4", "cancel",
                r"password|locked"),
               ("a locked image, the password wrong", "locked.wx4", "wrong", r"password|locked"),
               ("samples the display does not take", "refused.wx4", None,
                r"32-bit unsigned integer"),
               ("samples the display does not take", "refused.jp2", None,
                r"more than 16 bits per sample")]
ANSWERS = {"cancel": ["dialog 1541 cancel"],
           "wrong": [f"dialog 1541 ok 1542=not-{PASSWORD}"] * 3 + ["message ok"]}


def _snapshot(case, program, url, name, answer=None):
    """The program's headless picture of `url` with the image at 1:1 in its middle: (exit
    status, standard error, the picture area or None)."""
    out = os.path.join(case.desktop.logs, f"{name}.png")
    if program == "view":
        argv = [case.programs.view_path, url, "--view", "0.5,0.5,1"]
    else:
        argv = [case.programs.host_path, "--face", program.split("-")[1], "--src", url]
        if answer:
            answers = case.fixtures.path(f"answers-{answer}.txt")
            with open(answers, "w") as f:
                f.write("\n".join(ANSWERS[answer]) + "\n")
            argv += ["--answers", answers]
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size", SIZE],
                                     display=False)
    shown = None
    if os.path.exists(out):
        shown = cases_streams.picture_area(program.split("-")[0], Picture.load(out))
    return code, err.strip(), shown


def _asked(server, path):
    """How many times the server was asked for `path`."""
    return sum(1 for line in server.stdout().splitlines()
               if line.split(" ")[:2] == ["asked", path])


def drops_what_is_damaged(case, kind, program):
    """For the program, the format `kind` and each damaged reply, headless: the run that
    downloads it does not show the image whole with exit 0, and tells; the next run, the server
    sound, asks for the file again and shows the image whole (the picture GDAL, or OpenJPEG,
    reads of it), exit 0 and no word. And each sound look-alike: both its runs fail with its
    own words, exit 1, and the second asks the server nothing."""
    folder, picture = _files(case, kind)
    control = case.fixtures.path("damage")

    def serve(mode):
        with open(control, "w") as f:
            f.write(mode)

    serve("sound")
    base, server = start_helper(case.desktop, "damaging_server", folder, control,
                                name="damaging-server")
    name = "image." + kind
    for label, mode in DAMAGE:
        mode = mode.format(header=HEADER_BYTE[kind])
        row = f"{program}, {kind}, {label}"
        path = f"/{re.sub(r'[^a-z0-9]+', '-', label)}/{name}"
        serve(mode)
        code, err, shown = _snapshot(case, program, base + path, re.sub(r"\W+", "-", row))
        whole = shown is not None and cases_streams.as_encoded(shown, picture, False)[0]
        case.check(code != 0 and err and not whole,
                   f"{row}: not shown whole with exit 0, told",
                   f"status {code}: {err!r}", sees=("exit", "told"))
        serve("sound")
        before = _asked(server, path)
        code, err, shown = _snapshot(case, program, base + path,
                                     re.sub(r"\W+", "-", row) + "-then-sound")
        holds, detail = cases_streams.as_encoded(shown, picture, False) \
            if shown is not None else (False, "no picture")
        case.check(_asked(server, path) == before + 1,
                   f"{row}, then the server sound: the file is asked for again",
                   f"asked {_asked(server, path) - before} times")
        case.check(code == 0 and not err and holds,
                   f"{row}, then the server sound: the image whole, exit 0 and no word",
                   f"status {code}, {detail}: {err!r}", sees=("exit", "picture", "told"))
    serve("sound")
    for label, name, answer, words in LOOK_ALIKES:
        if not name.endswith("." + kind) or (answer == "wrong" and program == "view"):
            continue
        row = f"{program}, {kind}, {label}"
        path = f"/{re.sub(r'[^a-z0-9]+', '-', label)}/{name}"
        for turn in ("first", "second"):
            code, err, _ = _snapshot(case, program, base + path,
                                     re.sub(r"\W+", "-", row) + "-" + turn,
                                     answer if program != "view" else None)
            case.check(code == 1 and re.search(words, err),
                       f"{row}, {turn} run: exit 1, telling why", f"status {code}: {err!r}",
                       sees=("exit", "told"))
        asked = _asked(server, path)
        case.check(asked == 1, f"{row}: the file is asked for once, its entry kept",
                   f"asked {asked} times")


# One case for each format and program.
CASES = {f"download_cache_drops_what_is_damaged_{kind}_{program.replace('-', '_')}":
         (lambda c, k=kind, p=program: drops_what_is_damaged(c, k, p))
         for kind in ("wx4", "jp2") for program in PROGRAMS}
# A damaged download shown as whole with exit 0; a sound one shown wrong.
STAND_INS = {name: ("early_exit_0", "short_picture_exit_0", "shifted_1px")
             for name in CASES}
