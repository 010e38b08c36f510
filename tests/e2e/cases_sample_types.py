"""Every sample type and band count each reader carries (sample_types.py's table), in every
output of both programs: tellura-view's snapshot, Save As in each of its formats and Print
without a display, tellura-host's snapshot through either face, and, one file of each sample
type, both programs' windows. A file whose samples the viewer shows comes out as its reference
picture, exit status 0 and no words; one it cannot show is told in words that name why (its
sample type) and the file, exit status 1, and nothing is said to be written. No output ends in a
signal."""

import os
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor

import steps
from cases_outputs import _picture as written_picture
from sample_types import BY_NAME, HEIGHT, ROWS, S8, S16, TYPE_BITS, U8, U16, WIDTH
from screen import printed as picture_printed

# Without a display the picture area is 160 x 88 (the window less its bars), which holds each
# file's 64 x 48 picture at 1:1 when fitted: the largest power of two that fits is 1.
HEADLESS_SIZE = (160, 128)
HOST_BARS = 40
SAVE_AS = ("tif", "tiff", "jpg", "png", "gif", "bmp")
# JPEG and GIF (a palette for RGB) keep the picture only close, and Print resamples it to its
# size on paper: at least this many dB from the reference (they come to 29 or more, a picture
# with red and blue swapped to 22 at most), and their means over blocks of 4 x 4 pixels at most
# this far from the reference's on average, in levels of 255 (4.5 at most; a picture of 12 bits
# stretched over 16 rather than its own depth, nearly black, is 160 off).
LOSSY = {"jpg", "gif"}
LOSSY_PSNR = 26
LOSSY_BLOCK = 4
LOSSY_BLOCK_ERROR = 5

# The outputs of each program without a display, by name: tellura-view's option and the file
# it writes, and tellura-host's face. The host shows only what the plug-in opens, Wavix and
# JPEG 2000 images.
VIEW_OUTPUTS = [("snapshot", "--snapshot", "png")] + \
    [(f"save-as-{e}", "--save-as", e) for e in SAVE_AS] + [("print", "--print-pdf", "pdf")]
HOST_FACES = ("activex", "npapi")
PLUGIN_READERS = ("wx3", "wx4", "j2k")


def _file(case, row):
    path = row.make(case.fixtures.dir, os.path.join(case.build, "tools"))
    reference = row.reference(path, case.fixtures.dir) if row.shown else None
    return path, reference


def _run(case, argv, seconds=120):
    """(exit status, or the negative signal that ended it; standard output; standard error)."""
    try:
        return case.programs.run(argv, seconds=seconds, display=False)
    except subprocess.TimeoutExpired:
        return None, "", f"still running after {seconds} s"


def _view_output(case, row, path, output, flag, extension):
    out = os.path.join(case.desktop.logs, f"{row.name}-{output}.{extension}")
    size = f"{HEADLESS_SIZE[0]}x{HEADLESS_SIZE[1]}"
    code, printed, err = _run(case, [case.programs.view_path, path, "--headless", flag, out,
                                     "--size", size])
    return code, printed, err, out


def _host_output(case, row, path, face):
    out = os.path.join(case.desktop.logs, f"{row.name}-host-{face}.png")
    size = f"{HEADLESS_SIZE[0]}x{HEADLESS_SIZE[1]}"
    code, printed, err = _run(case, [case.programs.host_path, "--face", face, "--src", path,
                                     "--headless", "--snapshot", out, "--size", size])
    return code, printed, err, out


def _close_to(picture, reference):
    """Whether a picture kept only close (see LOSSY_PSNR) is the reference: (holds, how far)."""
    psnr = picture.psnr(reference)
    means = zip(picture.block_means(LOSSY_BLOCK), reference.block_means(LOSSY_BLOCK))
    errors = [abs(a - b) for shown, expected in means for a, b in zip(shown, expected)]
    error = sum(errors) / len(errors)
    return psnr >= LOSSY_PSNR and error <= LOSSY_BLOCK_ERROR, \
        f"{psnr:.1f} dB (at least {LOSSY_PSNR}), {error:.2f} levels off over blocks (at most " \
        f"{LOSSY_BLOCK_ERROR})"


def _as_reference(output, path, reference):
    """Whether the picture an output wrote to `path` is the reference: (holds, what differs). A
    snapshot's picture area holds the image at 1:1 in its middle; Save As writes the image
    alone; Print puts it on the page at its size on paper, in the page's middle."""
    if output == "print":
        if not os.path.exists(path):
            return False, "no page was written"
        picture, wrong = picture_printed(path, reference.size)
        return _close_to(picture, reference) if not wrong else (False, wrong)
    picture = written_picture(path)
    if picture is None:
        return False, "no picture was written"
    if output.startswith("save-as-"):
        if picture.size != reference.size:
            return False, f"{picture.size} written for the {reference.size} image"
        if output[len("save-as-"):] in LOSSY:
            return _close_to(picture, reference)
    else:
        if output.startswith("host-"):
            picture = picture.crop((0, 0, picture.width, picture.height - HOST_BARS))
        reference = reference.viewed_at_1_to_1((WIDTH / 2, HEIGHT / 2), picture.size)
    differing = picture.differing(reference)
    return differing == 0, f"{differing} pixels differ from the reference"


def _check_shown(case, row, output, run, reference):
    code, printed, err, out = run
    what = f"{row.name}, {output}"
    case.check(code == 0 and not err.strip() and out in printed,
               f"{what}: written and named, exit status 0 and no words",
               f"status {code}: {err.strip()!r}", sees=("exit", "told"))
    holds, detail = _as_reference(output, out, reference)
    case.check(holds, f"{what}: the picture is the file's as GDAL or its encoder has it, shown "
               "through the display's range", detail, sees="picture")


def _check_told(case, row, output, run, path):
    """Exit status 1, no signal; words that name the sample type (or the reader's refusal) and
    the file; never the words of a failure that names nothing; no picture said to be written."""
    code, printed, err, out = run
    what = f"{row.name}, {output}"
    case.check(code == 1, f"{what}: exit status 1", f"status {code}: {err.strip()!r}",
               sees="exit")
    case.check(re.search(row.words, err) and os.path.basename(path) in err and
               "the operation failed" not in err,
               f"{what}: the words name why, and the file", repr(err.strip()), sees="told")
    case.check(out not in printed, f"{what}: no picture is said to be written", repr(printed),
               sees="told")


def _outputs(row, shown_before):
    """The outputs a row is taken through: every one for a file that is told; for a file that
    shows, Save As in two of its six formats, in turn from row to row, so that a reader's grey
    and colour files each meet all six (each format writes the 8-bit grey or RGB that the export
    chain makes of every sample type alike)."""
    outputs = [o for o in VIEW_OUTPUTS if not o[0].startswith("save-as-")]
    save_as = [o for o in VIEW_OUTPUTS if o[0].startswith("save-as-")]
    if row.shown:
        save_as = [save_as[(2 * shown_before + i) % len(save_as)] for i in range(2)]
    return outputs[:1] + save_as + outputs[1:]


def headless_table(case, rows):
    """Each of the rows in the outputs of both programs, without a display; two programs run
    at a time."""
    shown_before = 0
    with ThreadPoolExecutor(max_workers=2) as pool:
        for row in rows:
            path, reference = _file(case, row)
            runs = [(output, pool.submit(_view_output, case, row, path, output, flag, extension))
                    for output, flag, extension in _outputs(row, shown_before)]
            if row.reader in PLUGIN_READERS:
                runs += [(f"host-{face}", pool.submit(_host_output, case, row, path, face))
                         for face in HOST_FACES]
            for output, run in runs:
                if row.shown:
                    _check_shown(case, row, output, run.result(), reference)
                else:
                    _check_told(case, row, output, run.result(), path)
            shown_before += row.shown


# The files each program shows in its window: one of each sample type, and one of fewer bits
# than its type, from the readers that program opens, and those it cannot show.
WINDOW_ROWS = {
    "view": ("wx4-u32-grey.wx4", "png-8bit-rgb.png", "wx3-s8-rgb.wx3", "j2k-u16-rgb.j2k",
             "tiff-s16-grey.tif", "tiff-f32-rgb.tif", "wx3-s32-rgb.wx3", "tiff-f64-grey.tif",
             "png-1bit-grey.png", "j2k-u8-palette256.jpx"),
    "host": ("wx4-u32-grey.wx4", "wx4-u8-rgb.wx4", "j2k-s8-grey.j2k", "wx3-u16-rgb.wx3",
             "j2k-s16-grey.j2k", "wx4-f32-rgb.wx4", "wx3-s32-rgb.wx3", "j2k-u32-20bit-grey.jp2",
             "j2k-s16-9bit-grey.j2k", "j2k-u8-palette256.jp2"),
}
# Small enough that the fitted view of a 64 x 48 image is 1:1 (its picture area 320 x 90).
WINDOW_SIZE = "320x130"


def window_table(case, program, options=()):
    """Each of the program's window rows in its window: a file it shows is its reference
    picture at 1:1 once fitted, and the program goes on until its window is closed, exit
    status 0; one it cannot show is told in one message naming the file and why, and the
    program ends with exit status 1 once it is dismissed."""
    for name in WINDOW_ROWS["view" if program == "view" else "host"]:
        row = BY_NAME[name]
        path, reference = _file(case, row)
        started, what = start_window(case, program, options, path, name)
        if not row.shown:
            messages = steps.dismiss_messages_until_exit(case, started, seconds=60)
            code = started.wait(0)
            case.check(len(messages) == 1, f"{what}: one message", repr(messages), sees="told")
            case.check(messages and re.search(row.words, messages[0]) and name in messages[0],
                       f"{what}: the message names the file and why", repr(messages),
                       sees="told")
            case.check(code == 1, f"{what}: exit status 1 once it is dismissed",
                       f"status {code}", sees=("exit", "answers"))
            continue
        check_window_shows(case, program, started, path, reference, what, name)


def start_window(case, program, options, path, name):
    """The program started on the file in a window of WINDOW_SIZE (tellura-host through the
    face its options name), and the words that name the row."""
    what = f"{program}{' ' + ' '.join(options) if options else ''} window, {name}"
    if program == "view":
        return case.programs.view(path, "--size", WINDOW_SIZE), what
    return case.programs.host(*options, "--src", path, "--size", WINDOW_SIZE), what


def check_window_shows(case, program, started, path, reference, what, name):
    """The started program's window of the file shows the reference picture at 1:1 once
    fitted, and the program ends with exit status 0 once the window is closed."""
    window = steps.wait_window(case, started, steps.title_of(program, path))
    case.require(window, f"{what}: a window naming the file shows", sees="window")
    area = steps.picture_area(case, window)
    case.require(area, f"{what}: the screen reader sees the picture area", sees="answers")
    differing = steps.shows_at_1_to_1(case, window, area, reference, f"{program}-{name}")
    case.check(differing == 0, f"{what}: the window shows the reference picture at 1:1",
               f"{differing} of {area[2] * area[3]} pixels differ", sees="picture")
    code = steps.close_with_keys(case, started, window)
    case.check(code == 0, f"{what}: closed, exit status 0", f"status {code}",
               sees=("exit", "answers"))


def _rows(readers, which=lambda row: True):
    return [row for row in ROWS if row.reader in readers and which(row)]


def _of_kinds(*kinds):
    return lambda row: row.kind in kinds


def _grey_or_rgb(row):
    """A Wavix row of grey or RGB samples, coded in the type its header gives."""
    return row.name.endswith(("-grey.wx4", "-rgb.wx4"))


def _few_bits(row):
    """A row whose samples have fewer bits than their type, as its name says ("-4bit-")."""
    bits = re.search(r"-(\d+)bit-", row.name)
    return bits is not None and int(bits.group(1)) < TYPE_BITS[row.kind]


# The headless table in parts small enough that each runs well within its time-out on a loaded
# machine: (readers, which of their rows).
_8_16_BIT = (U8, S8, U16, S16)
HEADLESS_PARTS = {
    "sample_types_wx3_8_16bit": (("wx3",), _of_kinds(*_8_16_BIT)),
    "sample_types_wx3_float_32bit": (("wx3",), lambda row: row.kind not in _8_16_BIT),
    "sample_types_wx4_8_16bit": (("wx4",),
                                 lambda row: row.kind in _8_16_BIT and _grey_or_rgb(row)),
    "sample_types_wx4_float_32bit": (("wx4",),
                                     lambda row: row.kind not in _8_16_BIT and _grey_or_rgb(row)),
    "sample_types_wx4_bands_and_changed_bits": (("wx4",), lambda row: not _grey_or_rgb(row)),
    "sample_types_tiff_few_bits": (("tiff",),
                                   lambda row: row.shown and row.kind in (U8, S8) and
                                   _few_bits(row)),
    "sample_types_tiff_bytes_grey": (("tiff",), lambda row: row.shown and row.kind in (U8, S8) and
                                     row.bands == 1 and not _few_bits(row)),
    "sample_types_tiff_bytes_colour": (("tiff",),
                                       lambda row: row.shown and row.kind in (U8, S8) and
                                       row.bands > 1),
    "sample_types_tiff_16bit_float": (("tiff",),
                                      lambda row: row.shown and row.kind not in (U8, S8)),
    "sample_types_tiff_told": (("tiff",), lambda row: not row.shown),
    "sample_types_png_few_bits": (("png",), _few_bits),
    "sample_types_png_grey": (("png",), lambda row: row.bands == 1 and
                              "palette" not in row.name and not _few_bits(row)),
    "sample_types_png_colour_alpha": (("png",),
                                      lambda row: row.bands > 1 or "palette" in row.name),
    "sample_types_jpeg": (("jpeg",), lambda row: True),
    "sample_types_j2k_few_bits": (("j2k",), lambda row: row.kind in (U8, S8) and _few_bits(row)
                                  and "palette" not in row.name),
    "sample_types_j2k_8bit": (("j2k",), lambda row: row.kind in (U8, S8) and not _few_bits(row)
                              and "palette" not in row.name),
    "sample_types_j2k_palettes": (("j2k",), lambda row: "palette" in row.name),
    "sample_types_j2k_9_to_15bit": (("j2k",),
                                    lambda row: row.kind in (U16, S16) and _few_bits(row)),
    "sample_types_j2k_16bit_and_more": (("j2k",), lambda row: row.kind not in _8_16_BIT or
                                        row.kind in (U16, S16) and not _few_bits(row)),
}

CASES = {name: (lambda case, part=part: headless_table(case, _rows(*part)))
         for name, part in HEADLESS_PARTS.items()}
CASES.update({
    "sample_types_window_view": lambda case: window_table(case, "view"),
    "sample_types_window_host": lambda case: window_table(case, "host"),
    "sample_types_window_host_npapi": lambda case: window_table(case, "host",
                                                                ("--face", "npapi")),
})


def _headless_stand_ins(rows):
    """Without a display: a program that writes nothing, or that tells a file it shows as one
    it cannot open, fails the table; where a file shows, so does a picture off its place, and
    where a colour file shows, one with its colours swapped."""
    shown = [row for row in rows if row.shown]
    return ("early_exit_0", "no_window") + (("shifted_1px",) if shown else ()) + \
        (("swapped_colours",) if any(row.bands >= 3 for row in shown) else ())


# With a display: a window that shows nothing, a message told twice or without the file's name.
_WINDOW = ("black_window", "no_window", "early_exit_0", "second_message", "nameless_message")
STAND_INS = {name: _headless_stand_ins(_rows(*part)) for name, part in HEADLESS_PARTS.items()}
# A page that holds the picture at another size: a file of three of the readers.
for name in ("sample_types_tiff_bytes_colour", "sample_types_wx4_8_16bit", "sample_types_j2k_8bit"):
    STAND_INS[name] += ("half_size_print",)
STAND_INS.update({name: _WINDOW for name in CASES if name not in HEADLESS_PARTS})
