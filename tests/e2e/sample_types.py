"""The table of every sample type and band count each reader carries: one file per row, made
from outside the programs (GDAL's drivers, OpenJPEG's encoder, the project's Wavix test encoder),
and what a person must get of it from every output of both programs: the picture, or words that
name the sample type the viewer cannot show, with exit status 1; never a signal.

A row that shows carries its reference: what a person must see of the file. The samples as GDAL
reads it (OpenJPEG's own decoder for JPEG 2000; for a Wavix file, the samples it was encoded from
without loss), each band stretched onto 0..255 from the file's own depth as those tools tell it
(GDAL's NBITS, the codestream's precision and signedness, a JPEG's sample precision): white is
2^n - 1 (2^(n-1) - 1 signed) of n bits, never the largest value of the type that holds them. A
blank, dark or shifted picture cannot pass."""

import json
import math
import os
import re
import struct
import subprocess

from fixtures import generated_samples
from screen import Picture

# Small enough that a row costs little, even in size so that the image's middle lies on a
# pixel's edge at 1:1.
WIDTH, HEIGHT = 64, 48

# The engine's sample types and their words, as the programs name them.
U8, S8, U16, S16, U32, S32, F32, F64 = ("u8", "s8", "u16", "s16", "u32", "s32", "f32", "f64")
TYPE_BITS = {U8: 8, S8: 8, U16: 16, S16: 16, U32: 32, S32: 32, F32: 32, F64: 64}
TYPE_WORDS = {U32: "32-bit unsigned integer", S32: "32-bit signed integer",
              F64: "64-bit floating-point"}
# ENVI's data type codes and the struct letter of each, for the raw files GDAL reads and writes.
ENVI_TYPES = {1: "B", 2: "h", 3: "i", 4: "f", 5: "d", 12: "H", 13: "I", 14: "q", 15: "Q"}
ENVI_CODE = {U8: 1, S8: 1, U16: 12, S16: 2, U32: 13, S32: 3, F32: 4, F64: 5}


def base(x, y, band):
    """The picture every row holds in its own type, 0..254: ramps up and down across and down
    it with a fine uneven pattern on top, different in each band, so that a pixel off its place
    or a band off its colour shows, and smooth enough for JPEG to keep it close."""
    t = (x * 3 + y * 4 + band * 85) % 500
    return (t if t < 250 else 499 - t) + (x * 7 + y * 13 + band * 31) % 6


def scaled(kind, lo, hi):
    """The base picture spread over lo..hi in samples of `kind`: a function of (x, y, band).
    Integers take each of the hi - lo + 1 values over an equal share of the base's, so that the
    few values of 1 or 2 bits all occur: a bilevel picture is black and white."""
    if kind in (F32, F64):
        return lambda x, y, b: lo + (hi - lo) * base(x, y, b) / 255
    return lambda x, y, b: lo + (hi - lo + 1) * base(x, y, b) // 255


def _f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def display(value, lo, hi):
    """A sample as the display shows it: the dynamic range lo..hi mapped onto 0..255 in 32-bit
    float, rounded half up and clamped, as the display's range filter maps samples to bytes."""
    slope = _f32(255.0 / (hi - lo))
    offset = _f32(0.0 - lo * slope)
    v = _f32(offset + slope * value)
    if math.isnan(v):
        return 0
    return int(min(max(math.floor(v + 0.5), 0), 255))


class Row:
    """One file of the table. `make(folder, tools)` writes it and answers its path; a row that
    shows has `reference(path, folder)`, its picture at 1:1; a row that is told has the words
    (a pattern) that must name why. The reference stretches the file's own depth (none of these
    files claims a range of its own), so that 12 bits in a 16-bit type or 4 bits in a byte show
    from black to white, and a float file's own range of samples."""

    def __init__(self, name, reader, kind, bands, make, reference=None, words=None):
        self.name = name
        self.reader = reader
        self.kind = kind
        self.bands = bands
        self.make = make
        self.reference = reference
        self.words = words

    @property
    def shown(self):
        return self.words is None


def _run(argv):
    """Runs a tool that makes or reads a fixture; a failure, or a warning (an option the tool
    ignored, leaving another file than the row names), stops the case."""
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    if done.returncode != 0 or "Warning" in done.stderr:
        raise RuntimeError(f"{' '.join(argv)}: {done.stderr.strip()}")
    return done.stdout


def _write_envi(path, kind, bands, samples):
    """A raw ENVI file (band after band) of `samples(x, y, band)` in `kind`, for GDAL to
    translate; answers its path."""
    code = ENVI_CODE[kind]
    letter = ENVI_TYPES[code]
    values = []
    for b in range(bands):
        for y in range(HEIGHT):
            for x in range(WIDTH):
                v = samples(x, y, b)
                values.append(v & 0xFF if kind == S8 else v)
    with open(path, "wb") as f:
        f.write(struct.pack(f"<{len(values)}{letter}", *values))
    with open(os.path.splitext(path)[0] + ".hdr", "w") as f:
        f.write(f"ENVI\nsamples = {WIDTH}\nlines = {HEIGHT}\nbands = {bands}\n"
                f"header offset = 0\nfile type = ENVI Standard\ndata type = {code}\n"
                "interleave = bsq\nbyte order = 0\n")
    return path


def gdal_samples(path, folder, expand=False, signed_bytes=False):
    """GDAL's reading of an image file: a list of bands, each a list of samples row after row.
    `expand` turns a palette into RGB(A); `signed_bytes` reads bytes as signed (GDAL 3.6 keeps
    a signed 8-bit band as bytes)."""
    out = os.path.join(folder, os.path.basename(path).replace(":", "-") + ".reading.bin")
    _run(["gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BSQ",
          *(["-expand", "rgba"] if expand else []), path, out])
    header = open(os.path.splitext(out)[0] + ".hdr").read()
    fields = dict(re.findall(r"^\s*([a-z ]+?)\s*=\s*(.+?)\s*$", header, re.M))
    width, height = int(fields["samples"]), int(fields["lines"])
    bands, code = int(fields["bands"]), int(fields["data type"])
    letter = "b" if signed_bytes and code == 1 else ENVI_TYPES[code]
    if fields.get("interleave", "bsq").lower() != "bsq" or (width, height) != (WIDTH, HEIGHT):
        raise RuntimeError(f"GDAL read {path} as {fields}")
    order = ">" if fields.get("byte order", "0") == "1" else "<"
    data = open(out, "rb").read()
    count = width * height
    values = struct.unpack(f"{order}{count * bands}{letter}", data)
    return [list(values[b * count:(b + 1) * count]) for b in range(bands)]


# The full range of each type the display shows: what it stretches onto 0..255 when the file
# gives no dynamic range, and what its alpha threshold is scaled against; a float's is 0.0 to
# 1.0.
FULL_RANGE = {U8: (0, 255), S8: (-128, 127), U16: (0, 65535), S16: (-32768, 32767),
              F32: (0.0, 1.0)}


def masked(bands, kind):
    """The colour bands of an image whose last band is alpha, as the display masks them: a
    pixel whose alpha lies below 127/255 of the alpha type's range becomes 0 in every band."""
    low, high = FULL_RANGE[kind]
    threshold = low + 127 * ((high - low) / 255.0)
    alpha = bands[-1]
    return [[0 if a < threshold else v for v, a in zip(band, alpha)] for band in bands[:-1]]


def picture_of(bands, lo, hi):
    """The display's picture of sample bands: one or two bands (grey, grey and alpha) show the
    first as grey, more show the first three as red, green and blue, each mapped from
    lo..hi."""
    chosen = [bands[0]] * 3 if len(bands) < 3 else bands[:3]
    rgb = bytearray(WIDTH * HEIGHT * 3)
    for c, band in enumerate(chosen):
        rgb[c::3] = bytes(display(v, lo, hi) for v in band)
    return Picture(WIDTH, HEIGHT, bytes(rgb))


def cmyk_to_rgb(bands):
    """8-bit CMYK as the display's colour transformer shows it in RGB: for each ink X with
    black K, the mean of F - (K + X (1 - K / F)) and F - (X + K) / 2, each step in 32-bit
    float, rounded half up."""
    full = 255.0
    c, m, y, k = bands[:4]
    out = [[], [], []]
    for i, black in enumerate(k):
        keep = _f32(1.0 - black / full)
        for n, ink in enumerate((c[i], m[i], y[i])):
            e1 = _f32(full - (black + ink * keep))
            e2 = _f32(full - _f32((ink + black) / 2))
            out[n].append(int(math.floor(_f32(e1 / 2 + e2 / 2) + 0.5)))
    return out


# ------------------------------------------------------------------------------------------------
# Files made with GDAL: TIFF, PNG, JPEG and JPEG 2000 through GDAL's own drivers.

def _gdal_file(name, driver, kind, bands, samples, options=(), vrt=None):
    """A file written by GDAL's `driver` with its creation `options` from raw samples, or from
    the VRT that `vrt` makes of them."""
    def make(folder, tools):
        raw = _write_envi(os.path.join(folder, name + ".raw"), kind, bands, samples)
        out = os.path.join(folder, name)
        source = vrt(raw, folder) if vrt else raw
        _run(["gdal_translate", "-q", "-of", driver,
              *[a for o in options for a in ("-co", o)], source, out])
        return out
    return make


def depth_span(bits, signed=False):
    """The values samples of `bits` bits hold: 0 .. 2^bits - 1, or -2^(bits-1) .. 2^(bits-1) - 1
    signed."""
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)


def jpeg_precision(path):
    """The sample precision a JPEG file's frame header gives (8 or 12 bits)."""
    data = open(path, "rb").read()
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return data[at + 4]
        at += 2 + length
    raise RuntimeError(f"{path}: no frame header")


def gdal_depth(path, kind):
    """The span a file's samples fill as GDAL tells it: its first band's NBITS where it gives
    one (`gdalinfo -json`, IMAGE_STRUCTURE), a JPEG's sample precision, else the full range of
    `kind`."""
    info = json.loads(_run(["gdalinfo", "-json", path]))
    bits = info["bands"][0].get("metadata", {}).get("IMAGE_STRUCTURE", {}).get("NBITS")
    if bits is None and info.get("driverShortName") == "JPEG":
        bits = jpeg_precision(path)
    if bits is not None and kind in (U8, U16) and int(bits) < TYPE_BITS[kind]:
        return depth_span(int(bits))
    return FULL_RANGE[kind]


def _gdal_reference(kind, signed_bytes=False, alpha=None, expand=False, cmyk=False):
    """GDAL's reading of the file as a person must see it: stretched from the file's own depth
    (gdal_depth), a float file's from the lowest to the highest of its samples; with `alpha` (the
    alpha band's type) masked by its last band; `expand` a palette into its colours and alpha
    (whose entries fill their bytes); `cmyk` turned into RGB first."""
    def reference(path, folder):
        lo, hi = FULL_RANGE[kind] if expand else gdal_depth(path, kind)
        # GDAL turns a CMYK TIFF into RGB of its own unless it is asked for the inks.
        bands = gdal_samples(("GTIFF_RAW:" if cmyk else "") + path, folder, expand=expand,
                             signed_bytes=signed_bytes)
        if kind == F32:
            every = [v for band in bands for v in band]
            lo, hi = min(every), max(every)
        if alpha:
            bands = masked(bands, alpha)
        if cmyk:
            bands = cmyk_to_rgb(bands)
        return picture_of(bands, lo, hi)
    return reference


def openjpeg_samples(path, folder):
    """OpenJPEG's own decoder's reading of a codestream (opj_decompress): its bands, and the
    precision and signedness it tells of them."""
    out = os.path.join(folder, os.path.basename(path) + ".reading.rawl")
    told = _run(["opj_decompress", "-i", path, "-o", out])
    shapes = re.findall(r"^Component \d+ characteristics: \d+x\d+x(\d+) (signed|unsigned)$",
                        told, re.M)
    if not shapes or len(set(shapes)) != 1:
        raise RuntimeError(f"opj_decompress told no one shape of {path}: {told!r}")
    bits, signed = int(shapes[0][0]), shapes[0][1] == "signed"
    # Each sample in its own byte or two, as `bits` bits of two's complement when signed.
    width = 1 if bits <= 8 else 2
    data = open(out, "rb").read()
    count = WIDTH * HEIGHT
    values = [int.from_bytes(data[i:i + width], "little") & ((1 << bits) - 1)
              for i in range(0, len(data), width)]
    if signed:
        values = [v - (1 << bits) if v >> (bits - 1) else v for v in values]
    return [values[b * count:(b + 1) * count] for b in range(len(values) // count)], bits, signed


def _openjpeg_reference(path, folder):
    """OpenJPEG's reading stretched from the precision it tells."""
    bands, bits, signed = openjpeg_samples(path, folder)
    return picture_of(bands, *depth_span(bits, signed))


def _palette_vrt(raw, folder, entries=None):
    """A VRT that gives the raw indices a colour table: by default of 256 coloured entries,
    smooth enough for JPEG to keep what Save As writes of them close, alpha below opaque in a
    few; else of the given (red, green, blue) entries, opaque."""
    if entries is None:
        table = [(i, 255 - i // 2, i * i // 255, 255 if i % 5 else 128) for i in range(256)]
    else:
        table = [(*e, 255) for e in entries]
    colours = "".join(f'<Entry c1="{r}" c2="{g}" c3="{b}" c4="{a}"/>' for r, g, b, a in table)
    path = os.path.join(folder, os.path.basename(raw) + ".vrt")
    with open(path, "w") as f:
        f.write(f'<VRTDataset rasterXSize="{WIDTH}" rasterYSize="{HEIGHT}">'
                '<VRTRasterBand dataType="Byte" band="1" subClass="VRTRawRasterBand">'
                '<ColorInterp>Palette</ColorInterp>'
                f'<ColorTable>{colours}</ColorTable>'
                f'<SourceFilename relativeToVRT="0">{raw}</SourceFilename>'
                '<ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset>'
                f'<LineOffset>{WIDTH}</LineOffset></VRTRasterBand></VRTDataset>')
    return path


def _tiff_int64(name):
    """A TIFF of signed 64-bit samples, from raw samples GDAL reads through a VRT (its ENVI
    driver has no 64-bit integers)."""
    def make(folder, tools):
        raw = os.path.join(folder, name + ".raw")
        values = [base(x, y, 0) * (1 << 33) - (1 << 40) for y in range(HEIGHT)
                  for x in range(WIDTH)]
        with open(raw, "wb") as f:
            f.write(struct.pack(f"<{len(values)}q", *values))
        vrt = raw + ".vrt"
        with open(vrt, "w") as f:
            f.write(f'<VRTDataset rasterXSize="{WIDTH}" rasterYSize="{HEIGHT}">'
                    '<VRTRasterBand dataType="Int64" band="1" subClass="VRTRawRasterBand">'
                    f'<SourceFilename relativeToVRT="0">{raw}</SourceFilename>'
                    '<ImageOffset>0</ImageOffset><PixelOffset>8</PixelOffset>'
                    f'<LineOffset>{WIDTH * 8}</LineOffset><ByteOrder>LSB</ByteOrder>'
                    '</VRTRasterBand></VRTDataset>')
        out = os.path.join(folder, name)
        _run(["gdal_translate", "-q", "-of", "GTiff", vrt, out])
        return out
    return make


def _told(name, reader, kind, bands, make, words=None):
    return Row(name, reader, kind, bands, make,
               words=words or re.escape(TYPE_WORDS[kind]) + " samples")


def _gdal_row(name, driver, kind, bands, span, options=(), vrt=None, shown=None, words=None):
    """The row of a file that GDAL's `driver` writes in `kind` with `options`, its samples the
    base picture spread over `span`: shown as the reference `shown` has it, else told (in
    `words`, by default its sample type's). Its reader is the name's first word."""
    reader = name.split("-")[0]
    make = _gdal_file(name, driver, kind, bands, scaled(kind, *span), options, vrt)
    if shown:
        return Row(name, reader, kind, bands, make, shown)
    return _told(name, reader, kind, bands, make, words)


def _tiff_rows():
    return [
        _gdal_row("tiff-u8-1bit-grey.tif", "GTiff", U8, 1, (0, 1), ["NBITS=1"],
                  shown=_gdal_reference(U8)),
        _gdal_row("tiff-u8-2bit-grey.tif", "GTiff", U8, 1, (0, 3), ["NBITS=2"],
                  shown=_gdal_reference(U8)),
        _gdal_row("tiff-u8-4bit-grey.tif", "GTiff", U8, 1, (0, 15), ["NBITS=4"],
                  shown=_gdal_reference(U8)),
        _gdal_row("tiff-u8-8bit-grey.tif", "GTiff", U8, 1, FULL_RANGE[U8],
                  shown=_gdal_reference(U8)),
        _gdal_row("tiff-u8-rgb.tif", "GTiff", U8, 3, FULL_RANGE[U8], ["PHOTOMETRIC=RGB"],
                  shown=_gdal_reference(U8)),
        _gdal_row("tiff-u8-palette.tif", "GTiff", U8, 1, FULL_RANGE[U8], vrt=_palette_vrt,
                  shown=_gdal_reference(U8, alpha=U8, expand=True)),
        _gdal_row("tiff-u8-cmyk.tif", "GTiff", U8, 4, FULL_RANGE[U8], ["PHOTOMETRIC=CMYK"],
                  shown=_gdal_reference(U8, cmyk=True)),
        _gdal_row("tiff-u8-5band.tif", "GTiff", U8, 5, FULL_RANGE[U8], ["PHOTOMETRIC=MINISBLACK"],
                  shown=_gdal_reference(U8)),
        _gdal_row("tiff-s8-grey.tif", "GTiff", S8, 1, FULL_RANGE[S8], ["PIXELTYPE=SIGNEDBYTE"],
                  shown=_gdal_reference(S8, signed_bytes=True)),
        _gdal_row("tiff-u16-12bit-grey.tif", "GTiff", U16, 1, (0, 4095), ["NBITS=12"],
                  shown=_gdal_reference(U16)),
        _gdal_row("tiff-u16-rgba.tif", "GTiff", U16, 4, FULL_RANGE[U16],
                  ["PHOTOMETRIC=RGB", "ALPHA=YES"], shown=_gdal_reference(U16, alpha=U16)),
        _gdal_row("tiff-s16-grey.tif", "GTiff", S16, 1, FULL_RANGE[S16],
                  shown=_gdal_reference(S16)),
        _gdal_row("tiff-f32-rgb.tif", "GTiff", F32, 3, FULL_RANGE[F32], ["PHOTOMETRIC=RGB"],
                  shown=_gdal_reference(F32)),
        _gdal_row("tiff-u32-grey.tif", "GTiff", U32, 1, (0, 4294967295)),
        # Named by the bits they have, not by the 32 they are stored in.
        _gdal_row("tiff-u32-20bit-rgb.tif", "GTiff", U32, 3, (0, 1048575),
                  ["NBITS=20", "PHOTOMETRIC=RGB"], words=r"20-bit unsigned integer samples"),
        _gdal_row("tiff-u32-17bit-grey.tif", "GTiff", U32, 1, (0, 131071), ["NBITS=17"],
                  words=r"17-bit unsigned integer samples"),
        _gdal_row("tiff-s32-grey.tif", "GTiff", S32, 1, (-2147483648, 2147483647)),
        _gdal_row("tiff-f64-grey.tif", "GTiff", F64, 1, (0.0, 1.0)),
        # Integer depths the reader refuses itself: 24 bits (libtiff hands them out in the
        # file's byte order) and 64.
        _gdal_row("tiff-u32-24bit-grey.tif", "GTiff", U32, 1, (0, 16777215), ["NBITS=24"],
                  words=r"sample format or bit depth is not one"),
        _told("tiff-s64-grey.tif", "tiff", "s64", 1, _tiff_int64("tiff-s64-grey.tif"),
              words=r"more bits per sample than this viewer reads"),
    ]


def _png_rows():
    rows = [_gdal_row(f"png-{bits}bit-grey.png", "PNG", U8, 1, (0, (1 << bits) - 1),
                      [f"NBITS={bits}"], shown=_gdal_reference(U8)) for bits in (1, 2, 4)]
    return rows + [
        _gdal_row("png-8bit-grey.png", "PNG", U8, 1, FULL_RANGE[U8], shown=_gdal_reference(U8)),
        _gdal_row("png-8bit-grey-alpha.png", "PNG", U8, 2, FULL_RANGE[U8],
                  shown=_gdal_reference(U8, alpha=U8)),
        _gdal_row("png-8bit-rgb.png", "PNG", U8, 3, FULL_RANGE[U8], shown=_gdal_reference(U8)),
        _gdal_row("png-8bit-palette.png", "PNG", U8, 1, FULL_RANGE[U8], vrt=_palette_vrt,
                  shown=_gdal_reference(U8, alpha=U8, expand=True)),
        _gdal_row("png-16bit-grey.png", "PNG", U16, 1, FULL_RANGE[U16],
                  shown=_gdal_reference(U16)),
        _gdal_row("png-16bit-rgba.png", "PNG", U16, 4, FULL_RANGE[U16],
                  shown=_gdal_reference(U16, alpha=U16)),
    ]


def _jpeg_rows():
    # 12-bit JPEG is GDAL's, from 16-bit samples.
    return [_gdal_row(f"jpeg-{bits}bit-{'grey' if bands == 1 else 'rgb'}.jpg", "JPEG", kind, bands,
                      span, shown=_gdal_reference(kind))
            for bits, kind, span in ((8, U8, (0, 255)), (12, U16, (0, 4095))) for bands in (1, 3)]


def _j2k_file(name, bits, signed, bands, samples):
    """A lossless JPEG 2000 codestream from OpenJPEG's own encoder, of `bits` bits per sample,
    signed or not, from raw samples (opj_compress takes 8 or 16 bits a sample, big-endian)."""
    def make(folder, tools):
        raw = os.path.join(folder, name + ".raw")
        width = 1 if bits <= 8 else 2
        data = bytearray()
        for b in range(bands):
            for y in range(HEIGHT):
                for x in range(WIDTH):
                    data += (samples(x, y, b) & ((1 << (8 * width)) - 1)).to_bytes(width, "big")
        with open(raw, "wb") as f:
            f.write(data)
        out = os.path.join(folder, name)
        _run(["opj_compress", "-i", raw, "-o", out,
              "-F", f"{WIDTH},{HEIGHT},{bands},{bits},{'s' if signed else 'u'}"])
        return out
    return make


# Three colours far apart, so that an index shown as grey or a colour off its entry shows.
THREE_COLOURS = ((200, 30, 40), (20, 180, 60), (30, 50, 220))


def _palette_jp2(name, entries=None):
    """A JP2 with a palette, as GDAL's JP2OpenJPEG driver writes one from a palette PNG: the
    base picture's indices into the 256 entries of _palette_vrt (alpha in a few), or into the
    given ones (the base picture spread over their count: areas of each colour, which a printed
    page keeps as a screen does)."""
    count = len(entries) if entries else 256
    samples = scaled(U8, 0, count - 1)

    def make(folder, tools):
        raw = _write_envi(os.path.join(folder, name + ".raw"), U8, 1, samples)
        png = os.path.join(folder, name + ".png")
        _run(["gdal_translate", "-q", "-of", "PNG", _palette_vrt(raw, folder, entries), png])
        out = os.path.join(folder, name)
        _run(["gdal_translate", "-q", "-of", "JP2OpenJPEG", png, out])
        return out
    return make


def _box(kind, contents):
    return struct.pack(">I", len(contents) + 8) + kind + contents


def _top_boxes(data):
    """The top-level boxes of a JP2 file: (type, contents) in their order."""
    boxes, at = [], 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        length = length or len(data) - at
        boxes.append((kind, data[at + 8:at + length]))
        at += length
    return boxes


def _as_jpx(make_jp2, name):
    """The JP2 that `make_jp2` writes, rewritten as a JPX file: the JPX brand, a reader
    requirements box, the same header, and its codestream in a media data box that a fragment
    table points at."""
    def make(folder, tools):
        jp2 = make_jp2(folder, tools)
        boxes = dict(_top_boxes(open(jp2, "rb").read()))
        head = (_box(b"jP  ", b"\r\n\x87\n") +
                _box(b"ftyp", b"jpx \0\0\0\0jpx jp2 jpxb") +
                _box(b"rreq", b"\x01\x80\x80\0\0\0\0") + _box(b"jp2h", boxes[b"jp2h"]))
        codestream = boxes[b"jp2c"]
        # The fragment table's box: 8 + its list's 8 + a count of 2 + one fragment's 14.
        offset = len(head) + 32 + 8
        fragments = struct.pack(">HQIH", 1, offset, len(codestream), 0)
        table = _box(b"ftbl", _box(b"flst", fragments))
        out = os.path.join(folder, name)
        with open(out, "wb") as f:
            f.write(head + table + _box(b"mdat", codestream))
        return out
    return make


def _jpx_reference(jp2_name):
    """GDAL's reading of the JP2 a JPX file was rewritten from (GDAL reads no fragment
    table), its palette expanded, masked by its alpha."""
    def reference(path, folder):
        return _gdal_reference(U8, alpha=U8, expand=True)(os.path.join(folder, jp2_name), folder)
    return reference


def _palette_rows():
    """JPEG 2000 files whose indices reach their colours through a palette: few entries, shown
    as OpenJPEG's decoder applies them; 256 with alpha in a few, as GDAL expands them; and that
    one as a JPX file."""
    few = "j2k-u8-palette3.jp2"
    many = "j2k-u8-palette256.jp2"
    return [
        Row(few, "j2k", U8, 3, _palette_jp2(few, THREE_COLOURS),
            _openjpeg_reference),
        Row(many, "j2k", U8, 4, _palette_jp2(many),
            _gdal_reference(U8, alpha=U8, expand=True)),
        Row("j2k-u8-palette256.jpx", "j2k", U8, 4,
            _as_jpx(_palette_jp2(many), "j2k-u8-palette256.jpx"), _jpx_reference(many)),
    ]


def _j2k_rows():
    rows = []
    # (name, type, bits a sample, signed, bands): lossless codestreams whose samples fill their
    # depth, shown from it.
    for name, kind, bits, signed, bands in (
            ("j2k-u8-1bit-grey.j2k", U8, 1, False, 1),
            ("j2k-u8-4bit-grey.j2k", U8, 4, False, 1),
            ("j2k-s8-2bit-grey.j2k", S8, 2, True, 1),
            ("j2k-s8-4bit-grey.j2k", S8, 4, True, 1),
            ("j2k-u8-8bit-grey.j2k", U8, 8, False, 1),
            ("j2k-u8-rgb.j2k", U8, 8, False, 3),
            ("j2k-s8-grey.j2k", S8, 8, True, 1),
            ("j2k-u16-9bit-grey.j2k", U16, 9, False, 1),
            ("j2k-s16-9bit-grey.j2k", S16, 9, True, 1),
            ("j2k-u16-12bit-grey.j2k", U16, 12, False, 1),
            ("j2k-s16-12bit-rgb.j2k", S16, 12, True, 3),
            ("j2k-u16-rgb.j2k", U16, 16, False, 3),
            ("j2k-s16-grey.j2k", S16, 16, True, 1)):
        samples = scaled(kind, *depth_span(bits, signed))
        rows.append(Row(name, "j2k", kind, bands, _j2k_file(name, bits, signed, bands, samples),
                        _openjpeg_reference))
    rows.append(Row("j2k-u32-20bit-grey.jp2", "j2k", U32, 1,
                    _gdal_file("j2k-u32-20bit-grey.jp2", "JP2OpenJPEG", U32, 1,
                               scaled(U32, 0, 1048575),
                               ["NBITS=20", "REVERSIBLE=YES", "QUALITY=100"]),
                    words=r"more than 16 bits per sample"))
    return rows


# ------------------------------------------------------------------------------------------------
# Wavix files from the project's test encoder, of generated pictures it codes without loss.

# The sample codes of the image info record, by type.
WAVIX_CODES = {U8: 5, S8: 6, U16: 7, S16: 8, U32: 9, S32: 10, F32: 13}
# The range each code's generated picture fills, which the header gives as its dynamic range: the
# type's own, as far as a 32-bit header word holds it; a float image's, a range of its choice.
WAVIX_RANGES = {U8: (0, 255), S8: (-128, 127), U16: (0, 65535), S16: (-32768, 32767),
                U32: (0, 2147483647), S32: (-2147483647, 2147483647), F32: (-1000, 3000)}


def generated(bands, lo, hi):
    """wavix-testenc's generated picture of --generate WxHxB (seed 1) spread over lo..hi, as the
    reference of what its files hold."""
    return generated_samples(WIDTH, HEIGHT, bands, lo, hi)


def _wavix_file(name, generation, kind, bands, colour=None):
    def make(folder, tools):
        lo, hi = WAVIX_RANGES[kind]
        out = os.path.join(folder, name)
        _run([os.path.join(tools, "wavix-testenc"), f"--{generation}", "--generate",
              f"{WIDTH}x{HEIGHT}x{bands}", "--sample", str(WAVIX_CODES[kind]), "--range",
              f"{lo},{hi}", *(["--colour", str(colour)] if colour else []), out])
        return out
    return make


# Where wavix-testenc's single image keeps its sample format: written as significant bits (8
# for unsigned 8-bit), since the header packet's version bytes are 0.
SAMPLE_BITS_AT = 44


def _wavix_bits_changed(name, bits):
    """An ordinary 8-bit grey WX4 file whose header's significant bits say `bits`: 32 reads as
    unsigned, 31 as signed 32-bit samples, one byte changed."""
    def make(folder, tools):
        out = _wavix_file(name, "wx4", U8, 1)(folder, tools)
        with open(out, "r+b") as f:
            f.seek(SAMPLE_BITS_AT)
            if f.read(1) != b"\x08":
                raise RuntimeError(f"{out}: no 8-bit sample format at byte {SAMPLE_BITS_AT}")
            f.seek(SAMPLE_BITS_AT)
            f.write(bytes([bits]))
        return out
    return make


def _wavix_reference(kind, bands, alpha=False):
    """The generated picture as the display shows it; with `alpha`, masked by its last band.
    CMYK of 16 bits has no colour transform to 8-bit RGB: its first three bands show."""
    def reference(path, folder):
        lo, hi = WAVIX_RANGES[kind]
        samples = generated(bands, lo, hi)
        return picture_of(masked(samples, kind) if alpha else samples, lo, hi)
    return reference


def _wavix_rows():
    rows = []
    for generation in ("wx3", "wx4"):
        for kind in (U8, S8, U16, S16, F32, U32, S32):
            for bands in (1, 3):
                name = f"{generation}-{kind}-{'grey' if bands == 1 else 'rgb'}.{generation}"
                make = _wavix_file(name, generation, kind, bands)
                if kind in (U32, S32):
                    rows.append(_told(name, generation, kind, bands, make))
                else:
                    rows.append(Row(name, generation, kind, bands, make,
                                    _wavix_reference(kind, bands)))
    # The other band counts the container's colour codes carry: grey with alpha, RGB with
    # alpha, CMYK, and five bands of no colour model.
    for kind, bands, colour, label in ((S16, 2, 65, "grey-alpha"), (F32, 4, 74, "rgb-alpha"),
                                       (U16, 4, 11, "cmyk"), (S8, 5, 5, "5band")):
        name = f"wx4-{kind}-{label}.wx4"
        rows.append(Row(name, "wx4", kind, bands, _wavix_file(name, "wx4", kind, bands, colour),
                        _wavix_reference(kind, bands, alpha="alpha" in label)))
    for kind, bits in ((U32, 32), (S32, 31)):
        name = f"wx4-u8-bits{bits}.wx4"
        rows.append(_told(name, "wx4", kind, 1, _wavix_bits_changed(name, bits)))
    return rows


ROWS = _wavix_rows() + _tiff_rows() + _png_rows() + _jpeg_rows() + _j2k_rows() + \
    _palette_rows()
BY_NAME = {row.name: row for row in ROWS}
