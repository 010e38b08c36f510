"""Hostile local files, opened headless by each program: a Wavix file that ends in packets of one
byte each shows its image as the file without them does, or is refused in words; a Wavix header
that claims a dynamic range no sample can fill shows the picture of the file with its range
intact, and one that claims a range holding none of its samples shows them over their own; headers that claim more than their data hold (a planeset's record count, a WX2 image's
height, a packet's fields) and the test encoder's samples whose grids are too large for their
levels are told as damaged or unsupported data, never as memory that ran out."""

import os
import re
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor

from cases_sample_types import _check_shown, _host_output, _view_output
from fixtures import generated_samples
from sample_types import F32, HEIGHT, WIDTH, Row, picture_of
from screen import Picture

PROGRAMS = ("view", "host-activex", "host-npapi")
# A tail of a mebibyte: some 260 000 packets.
TAIL_BYTES = 1 << 20


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _packets(data):
    """The packets of a container after its version record: (type, image id, where the header
    begins, where the payload begins, its length), read from the header layout alone."""
    widths = (0, 1, 2, 4)
    lengths = (1, 2, 4, 8)
    at = 8
    while at + 2 <= len(data):
        header = at
        first, sizes = data[at], data[at + 1]
        at += 2 + widths[sizes >> 6] + widths[(sizes >> 4) & 3] + (4 if sizes & 8 else 0)
        image = 0
        if sizes & 4:
            image = int.from_bytes(data[at:at + 4], "big")
            at += 4
        at += 2 if first & 0x40 else 0
        size = lengths[sizes & 3]
        length = int.from_bytes(data[at:at + size], "big")
        at += size
        yield first & 0x0F, image, header, at, length
        at += length


def _tailed(case, packet):
    data = _read(case.fixtures.sample("terrain.wx4"))
    name = "tail-" + packet.hex() + ".wx4"
    return case.fixtures.write(name, data + packet * (TAIL_BYTES // len(packet)))


def _headless(case, program, argv, name, output="--snapshot", suffix="png"):
    """Runs the program headless on the source: (exit status, standard error, what it wrote)."""
    out = os.path.join(case.desktop.logs, f"{name}.{suffix}")
    if program == "view":
        command = [case.programs.view_path, *argv]
    else:
        command = [case.programs.host_path, "--face", program.split("-")[1], "--src", *argv]
    code, _, err = case.programs.run(command + ["--headless", output, out, "--size", "320x240"],
                                     seconds=120, display=False)
    return code, err, out


# Tails of packets of a header and one byte each, after the bundled sample: packets nobody asks
# for leave its image as it was; header packets name a second image whose header is too many
# packets to tell which, and the file is refused.
TAILS = [
    ("planesets", b"\x04\x00\x01\x00", None),
    ("contents packets", b"\x06\x00\x01\x00", None),
    ("metadata", b"\x02\x00\x01\x00", None),
    ("headers", b"\x01\x00\x01\x00", r"the Wavix file is damaged: a header it needs is missing"),
]


def _sample_picture(case):
    """The picture samples/terrain.wx4 holds without loss, as GDAL reads it from the window of
    samples/terrain.tif that it was made from (README)."""
    ppm = case.fixtures.path("sample.ppm")
    subprocess.run(["gdal_translate", "-q", "-of", "PNM", "-srcwin", "240", "180", "160", "120",
                    case.fixtures.sample("terrain.tif"), ppm], check=True, timeout=60)
    return Picture.from_ppm(_read(ppm))


def _check_save_as(case, row, source, name, reference):
    """tellura-view's Save As of the source at 1:1 ends with exit 0 and writes the reference, the
    picture the file was encoded from as GDAL reads it."""
    code, err, saved = _headless(case, "view", [source, "--view", "0.5,0.5,1"], f"{name}-save-as",
                                 "--save-as")
    case.check(code == 0 and os.path.exists(saved), f"{row}: Save As, exit 0",
               f"status {code}: {err}", sees=("exit", "picture"))
    if code == 0 and os.path.exists(saved):
        differing = Picture.load(saved).differing(reference)
        case.check(differing == 0, f"{row}: Save As at 1:1 writes the picture the file was "
                   "encoded from, as GDAL reads it", f"{differing} pixels differ", sees="picture")


def _check_print(case, row, source, name, reference):
    """tellura-view's Print of the source at 1:1 ends with exit 0 and writes a PDF whose page
    holds the reference (scaled to the page at 300 dpi, so compared scaled back)."""
    code, err, printed = _headless(case, "view", [source, "--view", "0.5,0.5,1"],
                                   f"{name}-print", "--print-pdf", "pdf")
    written = code == 0 and os.path.exists(printed) and _read(printed).startswith(b"%PDF")
    case.check(written, f"{row}: Print writes a PDF, exit 0", f"status {code}: {err}",
               sees=("exit", "picture"))
    if not written:
        return
    holds, detail = reference.printed_on(printed)
    case.check(holds, f"{row}: the printed page holds the picture the file was encoded from, as "
               "GDAL reads it", detail, sees="picture")


def tiny_packets(case):
    """The bundled sample with a tail of one-byte packets of each kind, in each program: it
    shows what the sample shows with exit 0, or is refused with exit 1 and the reason. Save As of
    tellura-view at 1:1 writes the sample's picture as GDAL reads its source, and Print writes its
    pages."""
    sample = case.fixtures.sample("terrain.wx4")
    reference = _sample_picture(case)
    for program in PROGRAMS:
        code, err, expected = _headless(case, program, [sample], f"sample-{program}")
        case.require(code == 0, f"{program}: the sample itself shows", err, sees="exit")
        for kind, packet, words in TAILS:
            row = f"{program}, a tail of one-byte {kind}"
            tailed = _tailed(case, packet)
            code, err, shown = _headless(case, program, [tailed], f"tail-{packet.hex()}-{program}")
            if words:
                case.check(code == 1 and re.search(words, err), f"{row}: exit 1, says {words!r}",
                           f"status {code}: {err}", sees=("exit", "told"))
                case.check(not re.search(r"out of memory", err),
                           f"{row}: does not say memory ran out", err, sees="told")
                continue
            case.check(code == 0 and os.path.exists(shown), f"{row}: shows, exit 0",
                       f"status {code}: {err}", sees=("exit", "picture"))
            if code == 0 and os.path.exists(shown):
                case.check(Picture.load(shown).differing(Picture.load(expected)) == 0,
                           f"{row}: the picture is the sample's", sees="picture")
            if program != "view":
                continue
            _check_save_as(case, row, tailed, f"tail-{packet.hex()}", reference)
            _check_print(case, row, tailed, f"tail-{packet.hex()}", reference)


def _records_beyond_data(case):
    """A WX3 file whose pipe-ordered, data-first planeset claims a million records in the
    sixty kilobytes of its plane data."""
    made = case.fixtures.path("records.wx4")
    subprocess.run([case.fixtures.tool("wavix-testenc"), "--wx3", "--generate", "180x180x3",
                    "--order", "pipe", "--layout", "data-first", "--minor", "0", "--levels", "3",
                    made], check=True, capture_output=True, timeout=120)
    data = bytearray(_read(made))
    payload = next(at for kind, _, _, at, _ in _packets(bytes(data)) if kind == 4)
    data[payload + 2:payload + 10] = struct.pack(">Q", 1_000_000)
    return case.fixtures.write("million-records.wx4", bytes(data))


def _planeset_of_one_byte(case):
    """A WX4 file whose image's planeset holds one byte, followed by a packet of sixteen that
    nobody asks for: the planeset's fields are not in the file."""
    data = _read(case.fixtures.generated_wx4("whole.wx4"))
    _, image, header, payload, length = next(p for p in _packets(data) if p[0] == 4)
    # Type 4 with an image id and a one-byte length, then a packet of type 0 of 16 zero bytes.
    short = bytes([0x04, 0x04]) + struct.pack(">I", image) + b"\x01\x02"
    filler = b"\x00\x00\x10" + bytes(16)
    return case.fixtures.write("one-byte-planeset.wx4",
                  data[:header] + short + filler + data[payload + length:])


def _grid_samples(case):
    folder = case.fixtures.path("samples")
    os.makedirs(folder, exist_ok=True)
    subprocess.run([case.fixtures.tool("wx3_samples"), folder], check=True, capture_output=True,
                   timeout=120)
    return sorted(os.path.join(folder, name) for name in os.listdir(folder) if "grid" in name)


def _tall_wx2(case):
    """A WX2 file of 256 x 192 pixels whose header claims 2^31 - 1 rows."""
    ppm = case.fixtures.path("terrain.ppm")
    made = case.fixtures.path("terrain.wx2")
    subprocess.run(["gdal_translate", "-q", "-of", "PNM", "-outsize", "256", "192",
                    case.fixtures.sample("terrain.tif"), ppm], check=True, timeout=60)
    subprocess.run([case.fixtures.tool("wx2_encode"), ppm, made, "--levels", "3"], check=True,
                   capture_output=True, timeout=120)
    data = bytearray(_read(made))
    # The height follows "wavx", three version bytes, the band count, the level count and width.
    data[19:23] = struct.pack(">I", 0x7FFFFFFF)
    return case.fixtures.write("tall.wx2", bytes(data))


# Each kind of file, the words its refusal must say and words it must never say.
TOLD = [
    ("a million records claimed", _records_beyond_data,
     r"the Wavix file is truncated or damaged", r"out of memory"),
    ("a planeset of one byte", _planeset_of_one_byte, r"the Wavix file is truncated or damaged",
     r"out of memory"),
    ("2^31 - 1 rows claimed over 192", _tall_wx2, r"the WX2 image's header is damaged",
     r"operation failed"),
]


def claims_told(case):
    """Files whose headers claim what their data do not hold, and the encoder's samples of the
    largest grids, in each program: exit 1, and words that point at the file."""
    rows = [(what, make(case), words, never) for what, make, words, never in TOLD]
    grids = _grid_samples(case)
    case.require(len(grids) == 3, "the encoder writes its three grid samples", repr(grids))
    rows += [(os.path.basename(path), path,
              r"the image is too large to show this small: it has too few reduced levels",
              r"out of memory") for path in grids]
    for what, path, words, never in rows:
        for program in PROGRAMS:
            code, err, _ = _headless(case, program, [path], f"{os.path.basename(path)}-{program}")
            row = f"{program}, {what}"
            case.check(code == 1, f"{row}: exit status 1", f"status {code}: {err}", sees="exit")
            case.check(re.search(words, err), f"{row}: says {words!r}", repr(err), sees="told")
            case.check(not re.search(never, err), f"{row}: does not say {never!r}", repr(err),
                       sees="told")


# Dynamic ranges an image header claims that no sample of its type can fill, as 32-bit words:
# 0xFFFFFFFF is -1, which leaves a byte image the one value 0; the other way round, the range is
# inverted.
RANGE_CLAIMS = [("minimum 0xFFFFFFFF, maximum 0", "4294967295,0"),
                ("minimum 0, maximum 0xFFFFFFFF", "0,4294967295")]
GENERATIONS = ("--wx3", "--wx4")
LAYOUTS = [("subband", "interleaved"), ("subband", "data-first"), ("pipe", "interleaved"),
           ("pipe", "data-first")]


def _encoded(case, ppm, generation, order, layout, claim=None):
    claimed = ["--claim-range", claim] if claim else []
    name = f"{generation[2:]}-{order}-{layout}{'-' + claim.replace(',', '_') if claim else ''}"
    out = case.fixtures.path(name + ".wx4")
    subprocess.run([case.fixtures.tool("wavix-testenc"), generation, "--input", ppm, "--levels",
                    "3", "--subblock", "32", "--order", order, "--layout", layout, *claimed, out],
                   check=True, capture_output=True, timeout=120)
    return out


def claimed_ranges(case):
    """WX3 and WX4 files, in both subblock orders and both layouts, whose image header claims a
    dynamic range no byte sample can fill, in each program: the picture of the same file with its
    range intact and exit 0 (or words and exit 1), never a blank picture with exit 0. Save As at
    1:1 writes the picture the file was encoded from, as GDAL reads it."""
    reference = _sample_picture(case)
    ppm = case.fixtures.path("sample.ppm")
    for generation in GENERATIONS:
        for order, layout in LAYOUTS:
            form = f"{generation[2:].upper()}, {order} order, {layout}"
            intact = _encoded(case, ppm, generation, order, layout)
            expected = {}
            for program in PROGRAMS:
                code, err, shown = _headless(case, program, [intact],
                                             f"intact-{os.path.basename(intact)}-{program}")
                case.require(code == 0 and os.path.exists(shown),
                             f"{program}, {form} with its range: shows", err,
                             sees=("exit", "picture"))
                expected[program] = Picture.load(shown)
            for what, claim in RANGE_CLAIMS:
                claimed = _encoded(case, ppm, generation, order, layout, claim)
                name = os.path.basename(claimed)
                for program in PROGRAMS:
                    row = f"{program}, {form}, {what}"
                    code, err, shown = _headless(case, program, [claimed], f"{name}-{program}")
                    if code == 1:
                        case.check(re.search(r"range", err), f"{row}: exit 1 tells the range",
                                   repr(err), sees="told")
                        continue
                    case.check(code == 0 and os.path.exists(shown), f"{row}: shows, exit 0",
                               f"status {code}: {err}", sees=("exit", "picture"))
                    if code == 0 and os.path.exists(shown):
                        differing = Picture.load(shown).differing(expected[program])
                        case.check(differing == 0, f"{row}: the picture of the file with its "
                                   "range intact", f"{differing} pixels differ", sees="picture")
                _check_save_as(case, f"view, {form}, {what}", claimed, name, reference)


# Header ranges of -1 to 0 (`--claim-range 4294967295,0`) over samples of other types, generated
# over a range of their own (code, the samples' range): a float image's and a signed image's that
# hold none of the samples give way to the samples' own range; one among the samples stays,
# however narrow, and shows them black or white.
CLAIMS_BESIDE_SAMPLES = [("float heights above 0", "13", (1000, 1996), None),
                         ("signed bytes above 0", "6", (10, 120), None),
                         ("signed 16-bit samples above 0", "8", (1000, 5000), None),
                         ("signed bytes around 0", "6", (-100, 100), (-1, 0))]


def claims_beside_the_samples(case):
    """The WX4 files of CLAIMS_BESIDE_SAMPLES, of no reduced level (their coarsest level is the
    image), in tellura-view's snapshot and Save As (PNG) and tellura-host's snapshot through
    either face: the generated samples over their own range, or over the claim that holds some
    of them, with exit 0 and no words. A case of its own beside claimed_ranges, which takes long
    enough."""
    tools = os.path.join(case.build, "tools")
    for _, code, (lo, hi), shown_over in CLAIMS_BESIDE_SAMPLES:
        name = f"claim-beside-{code}-{lo}-{hi}.wx4"

        def make(folder, tools, code=code, lo=lo, hi=hi, name=name):
            out = os.path.join(folder, name)
            subprocess.run([os.path.join(tools, "wavix-testenc"), "--wx4", "--generate",
                            f"{WIDTH}x{HEIGHT}x1", "--sample", code, "--range", f"{lo},{hi}",
                            "--levels", "0", "--claim-range", "4294967295,0", out],
                           check=True, capture_output=True, timeout=120)
            return out
        samples = generated_samples(WIDTH, HEIGHT, 1, lo, hi)
        span = shown_over or (min(samples[0]), max(samples[0]))
        row = Row(name, "wx4", F32, 1, make)
        path = make(case.fixtures.dir, tools)
        reference = picture_of(samples, *span)
        # Two programs at a time.
        with ThreadPoolExecutor(max_workers=2) as pool:
            runs = [(output, pool.submit(_view_output, case, row, path, output, flag, "png"))
                    for output, flag in (("snapshot", "--snapshot"), ("save-as-png", "--save-as"))]
            runs += [(f"host-{face}", pool.submit(_host_output, case, row, path, face))
                     for face in ("activex", "npapi")]
            for output, run in runs:
                _check_shown(case, row, output, run.result(), reference)


CASES = {
    "hostile_tiny_packets_headless": tiny_packets,
    "hostile_claims_told_headless": claims_told,
    "hostile_claimed_ranges_headless": claimed_ranges,
    "hostile_claims_beside_samples_headless": claims_beside_the_samples,
}

# Headless, what counts is the exit status, the words and the picture written.
STAND_INS = {name: ("no_window", "early_exit_0") for name in CASES}
STAND_INS["hostile_tiny_packets_headless"] += ("short_picture_exit_0", "blank_print",
                                               "half_size_print")
STAND_INS["hostile_claims_beside_samples_headless"] += ("shifted_1px",)
