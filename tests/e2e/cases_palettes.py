"""Palettes kept through to the written file and the streamed picture.

Save As of a palette GeoTIFF whose no-data value is an index writes RGB: its no-data value, one
value for every band as GDAL_NODATA holds it, is the colour of the no-data index where that
colour is grey and no other entry has its value in any band, and none otherwise. GDAL reads the
written file back: where a value is written, each band's valid share is the source's; where none
is, no pixel is masked; and its pixels are the source's as GDAL expands the palette.

A JPEG 2000 palette image streamed over JPIP (OpenJPEG's server) shows its colours in every
output of both programs, as GDAL expands the palette of the file served."""

import json
import os
import re
import shutil
import subprocess

import cases_open
import cases_sample_types as table
from case import Skip
from fixtures import first_line
from sample_types import THREE_COLOURS, _gdal_reference, _openjpeg_reference, _palette_jp2
from sample_types import FULL_RANGE, U8

# The size of the no-data rows: 7 380 pixels, so that 1 200 no-data pixels leave 6 180 real ones.
NODATA_WIDTH, NODATA_HEIGHT = 90, 82


def _run(argv):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {done.stderr.strip()}")
    return done.stdout


def _palette_geotiff(folder, name, indices, entries, nodata):
    """A palette GeoTIFF (GDAL's) of the index list `indices` (row after row), the colour table
    `entries` ((red, green, blue) of indices 0..), `nodata` its no-data index."""
    raw = os.path.join(folder, name + ".raw")
    with open(raw, "wb") as f:
        f.write(bytes(indices))
    table_xml = "".join(f'<Entry c1="{r}" c2="{g}" c3="{b}" c4="255"/>' for r, g, b in entries)
    vrt = raw + ".vrt"
    with open(vrt, "w") as f:
        f.write(f'<VRTDataset rasterXSize="{NODATA_WIDTH}" rasterYSize="{NODATA_HEIGHT}">'
                '<SRS>EPSG:32633</SRS><GeoTransform>500000, 10, 0, 5000000, 0, -10</GeoTransform>'
                '<VRTRasterBand dataType="Byte" band="1" subClass="VRTRawRasterBand">'
                f'<NoDataValue>{nodata}</NoDataValue><ColorInterp>Palette</ColorInterp>'
                f'<ColorTable>{table_xml}</ColorTable>'
                f'<SourceFilename relativeToVRT="0">{raw}</SourceFilename>'
                '<ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset>'
                f'<LineOffset>{NODATA_WIDTH}</LineOffset></VRTRasterBand></VRTDataset>')
    out = os.path.join(folder, name)
    _run(["gdal_translate", "-q", "-of", "GTiff", vrt, out])
    return out


def _rgb_geotiff(folder, name, bands, nodata):
    """An RGB GeoTIFF of three index lists, with `nodata` on every band."""
    raw = os.path.join(folder, name + ".raw")
    with open(raw, "wb") as f:
        for band in bands:
            f.write(bytes(band))
    with open(os.path.splitext(raw)[0] + ".hdr", "w") as f:
        f.write(f"ENVI\nsamples = {NODATA_WIDTH}\nlines = {NODATA_HEIGHT}\nbands = 3\n"
                "header offset = 0\nfile type = ENVI Standard\ndata type = 1\n"
                "interleave = bsq\nbyte order = 0\n")
    out = os.path.join(folder, name)
    _run(["gdal_translate", "-q", "-of", "GTiff", "-a_nodata", str(nodata), "-a_srs", "EPSG:32633",
          "-a_ullr", "500000", "5000000", "500900", "4999180", "-co", "PHOTOMETRIC=RGB", raw,
          out])
    return out


def _count_block(count, index, rest):
    """`count` pixels of `index` first, then `rest` to the end of the picture."""
    total = NODATA_WIDTH * NODATA_HEIGHT
    return [index] * count + [rest] * (total - count)


def _mixed(shares):
    """A picture of (index, count) runs in that order, filling it."""
    out = []
    for index, count in shares:
        out += [index] * count
    return out


TOTAL = NODATA_WIDTH * NODATA_HEIGHT
GREY = (200, 200, 200)
# Palette no-data rows: (name, indices, entries, no-data index, the value to be written or None).
# Indices that name no entry of the table are black in GDAL's eyes and ours alike; each row's
# entries name every colour the picture shows.
PALETTE_ROWS = [
    # The user's first file: no-data index 0 coloured (10, 20, 30), real pixels index 7, red.
    ("coloured-nodata.tif", _count_block(1200, 0, 7),
     [(10, 20, 30)] + [(90, 90, 90)] * 6 + [(255, 0, 0)], 0, None),
    # No-data index 0 and real index 1 both black, a quarter no-data; a colour among the
    # entries none of its pixels takes makes it an RGB picture.
    ("black-twice.tif", _mixed([(0, TOTAL // 4), (1, TOTAL - TOTAL // 4)]),
     [(0, 0, 0), (0, 0, 0), (255, 0, 0)], 0, None),
    # No-data index 255 white beside real white (index 3) and grey (index 2).
    ("white-twice.tif", _mixed([(255, TOTAL * 44 // 100), (3, TOTAL * 37 // 100),
                                (2, TOTAL - TOTAL * 44 // 100 - TOTAL * 37 // 100)]),
     [(10, 60, 110), (20, 70, 120), (30, 80, 130), (255, 255, 255)] + [(40, 90, 140)] * 251 +
     [(255, 255, 255)], 255, None),
    # The look-alike: a grey no-data colour that no other entry has in any band is written.
    ("grey-alone.tif", _mixed([(5, 1500), (1, 3000), (2, TOTAL - 4500)]),
     [(10, 60, 110), (20, 70, 120), (30, 80, 130), (40, 90, 140), (50, 100, 150), GREY] +
     [(60, 110, 160)] * 250, 5, 200),
]


def _gdal_bands(path, folder, expand=False):
    """GDAL's samples of every band; with `expand`, a palette's indices looked up in the colour
    table GDAL reads (its own expansion blackens the no-data pixels, which show their colour)."""
    out = os.path.join(folder, os.path.basename(path) + ".bin")
    _run(["gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BSQ", path, out])
    data = open(out, "rb").read()
    bands = [list(data[b * TOTAL:(b + 1) * TOTAL]) for b in range(len(data) // TOTAL)]
    if not expand:
        return bands
    info = json.loads(_run(["gdalinfo", "-json", path]))
    entries = info["bands"][0]["colorTable"]["entries"]
    return [[entries[i][c] for i in bands[0]] for c in range(3)]


def _valid_shares(path):
    """Each band's no-data value as GDAL reads the file, and its share of valid pixels in
    percent, as gdalinfo -stats tells it."""
    info = json.loads(_run(["gdalinfo", "-json", "-stats", path]))
    stats_file = path + ".aux.xml"
    if os.path.exists(stats_file):
        os.remove(stats_file)
    shares = []
    for band in info["bands"]:
        valid = band.get("metadata", {}).get("", {}).get("STATISTICS_VALID_PERCENT")
        shares.append((band.get("noDataValue"), float(valid) if valid is not None else None))
    return shares


def _save_as(case, source, name):
    out = os.path.join(case.desktop.logs, name)
    code, printed, err = table._run(case, [case.programs.view_path, source, "--headless",
                                           "--save-as", out, "--view", "0.5,0.5,1"])
    case.require(code == 0 and os.path.exists(out) and not err.strip(),
                 f"{name}: Save As writes it, exit status 0 and no words",
                 f"status {code}: {err.strip()!r}", sees=("exit", "picture", "told"))
    return out


def save_as_nodata(case):
    """Palette GeoTIFFs and an RGB one, each with a no-data value, saved as GeoTIFF: the
    no-data value written and the pixels as GDAL reads them."""
    folder = case.fixtures.dir
    for name, indices, entries, nodata, written in PALETTE_ROWS:
        source = _palette_geotiff(folder, name, indices, entries, nodata)
        saved = _save_as(case, source, "saved-" + name)
        shares = _valid_shares(saved)
        (_, source_share), = _valid_shares(source)
        case.check(all(n == written for n, _ in shares),
                   f"{name}: the no-data value written is {written} on every band",
                   repr(shares), sees="picture")
        expected = source_share if written is not None else 100.0
        case.check(all(share == expected for _, share in shares),
                   f"{name}: each band's valid share is {expected}% (the source's is "
                   f"{source_share}%)", repr(shares), sees="picture")
        case.check(_gdal_bands(saved, folder) == _gdal_bands(source, folder, expand=True),
                   f"{name}: the pixels are the source's colours", sees="picture")

    # An RGB GeoTIFF's no-data value is written as before, masking where the source masks.
    bands = [[(i * 7) % 256 for i in range(TOTAL)], [(i * 3) % 256 for i in range(TOTAL)],
             [0 if i < 900 else 1 + i % 200 for i in range(TOTAL)]]
    source = _rgb_geotiff(folder, "rgb-nodata.tif", bands, 0)
    saved = _save_as(case, source, "saved-rgb-nodata.tif")
    shares, source_shares = _valid_shares(saved), _valid_shares(source)
    case.check(shares == source_shares,
               "rgb-nodata.tif: the no-data value 0 and each band's valid share are the "
               "source's", f"{shares} for the source's {source_shares}", sees="picture")
    case.check(_gdal_bands(saved, folder) == _gdal_bands(source, folder),
               "rgb-nodata.tif: the pixels are the source's", sees="picture")


def _jpip_server(case, files):
    """OpenJPEG's JPIP server over the files, as cases_open serves its image; its base URL."""
    missing = [f"{tool} (package {package})" for tool, package in cases_open.JPIP_SERVER.items()
               if not shutil.which(tool, path="/usr/sbin:/usr/bin:/sbin:/bin")]
    if missing:
        raise Skip("OpenJPEG's JPIP server cannot run without " + ", ".join(missing))
    folder = case.fixtures.path("jpip")
    os.makedirs(folder)
    for path in files:
        shutil.copy(path, folder)
    env = dict(case.desktop.user_env(),
               TELLURA_JPIP_INDEX=os.path.join(case.build, "tests", "jpip-peer-index"))
    server = case.desktop.processes.start(
        "jpip-peer", [os.path.join(case.source, cases_open.JPIP_LAUNCHER), folder], env=env)
    return re.sub(r"^http:", "jpip:", first_line(server, seconds=60))


def _served(make):
    """A palette JP2 as GDAL writes it, with the packet lengths OpenJPEG's server cuts its
    data-bins by."""
    def made(folder, tools):
        path = make(folder, tools)
        marked = path[:-len(".jp2")] + "-plt.jp2"
        _run(["gdal_translate", "-q", "-of", "JP2OpenJPEG", "-co", "PLT=YES", path + ".png",
              marked])
        return marked
    return made


# The palette JP2s streamed: few entries against OpenJPEG's decoder, 256 with alpha in a few
# against GDAL's expansion.
JPIP_ROWS = [
    ("jpip-palette3.jp2", _palette_jp2("jpip-palette3.jp2", THREE_COLOURS),
     _openjpeg_reference),
    ("jpip-palette256.jp2", _palette_jp2("jpip-palette256.jp2"),
     _gdal_reference(U8, alpha=U8, expand=True)),
]
JPIP_OUTPUTS = [("snapshot", "--snapshot", "png"), ("save-as-png", "--save-as", "png"),
                ("save-as-tif", "--save-as", "tif"), ("print", "--print-pdf", "pdf")]


class _Row:
    def __init__(self, name):
        self.name = name
        self.shown = True


def jpip_palettes(case):
    """Palette JP2s over JPIP through every output of both programs: the colours, exit status 0
    and no words."""
    tools = os.path.join(case.build, "tools")
    served = [(name, _served(make)(case.fixtures.dir, tools), reference)
              for name, make, reference in JPIP_ROWS]
    base = _jpip_server(case, [path for _, path, _ in served])
    for name, path, reference in served:
        file = os.path.basename(path)
        url = f"{base}/{file}?target={file}"
        expected = reference(path, case.fixtures.dir)
        row = _Row(name)
        for output, flag, extension in JPIP_OUTPUTS:
            run = table._view_output(case, row, url, output, flag, extension)
            table._check_shown(case, row, output, run, expected)
        for face in table.HOST_FACES:
            run = table._host_output(case, row, url, face)
            table._check_shown(case, row, f"host-{face}", run, expected)


CASES = {
    "palettes_save_as_nodata": save_as_nodata,
    "palettes_jpip": jpip_palettes,
}
STAND_INS = {
    "palettes_save_as_nodata": ("early_exit_0",),
    "palettes_jpip": ("early_exit_0", "shifted_1px", "swapped_colours"),
}
