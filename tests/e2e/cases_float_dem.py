"""A float DEM without statistics, as GDAL writes one, in every output of both programs: its
relief over the range of its heights, never one colour. tellura-view shows the GeoTIFF that
gdal_translate writes of the heights (its window, its snapshot, Save As .tif, .png and .jpg, and
Print); tellura-host, which shows what the plug-in opens, shows the same heights as a float WX4
image whose header claims -1 to 0 (`--claim-range 4294967295,0`), a range that holds none of
them (its window and its snapshot through either face), and so does tellura-view. The reference
is GDAL's own reading of the GeoTIFF stretched over the lowest to the highest of its samples.
Exit status 0 and no words."""

import os

from cases_sample_types import (_check_shown, _host_output, _view_output, check_window_shows,
                                start_window)
from sample_types import F32, Row, _run, _write_envi, base, gdal_samples, picture_of

# Heights of 1000 to 1992 metres, whole numbers, so that a 16-bit PGM carries them to the
# Wavix encoder unchanged.
LOWEST, SPAN = 1000, 996
VIEW_OUTPUTS = [("snapshot", "--snapshot", "png"), ("save-as-tif", "--save-as", "tif"),
                ("save-as-png", "--save-as", "png"), ("save-as-jpg", "--save-as", "jpg"),
                ("print", "--print-pdf", "pdf")]
HOST_FACES = ("activex", "npapi")


def _heights(x, y, band):
    return LOWEST + SPAN * base(x, y, band) // 255


def _dem_tiff(folder, tools):
    """The heights as 32-bit floats in a GeoTIFF that gdal_translate writes, with no statistics
    (it computes none unless asked)."""
    raw = _write_envi(os.path.join(folder, "dem.raw"), F32, 1, _heights)
    out = os.path.join(folder, "dem.tif")
    if not os.path.exists(out):
        _run(["gdal_translate", "-q", "-of", "GTiff", raw, out])
    info = _run(["gdalinfo", out])
    if "STATISTICS_" in info:
        raise RuntimeError(f"{out} carries statistics: {info}")
    return out


def _dem_wx4(folder, tools):
    """The same heights as a float WX4 image of no reduced level (its coarsest level is the
    image), its header claiming -1 to 0."""
    pgm = os.path.join(folder, "dem.pgm")
    _run(["gdal_translate", "-q", "-of", "PNM", "-ot", "UInt16", _dem_tiff(folder, tools), pgm])
    out = os.path.join(folder, "dem.wx4")
    _run([os.path.join(tools, "wavix-testenc"), "--wx4", "--input", pgm, "--sample", "13",
          "--levels", "0", "--claim-range", "4294967295,0", out])
    return out


def _reference(path, folder):
    """GDAL's reading of the GeoTIFF, stretched over its lowest to highest sample."""
    bands = gdal_samples(os.path.join(folder, "dem.tif"), folder)
    return picture_of(bands, min(bands[0]), max(bands[0]))


TIFF = Row("dem.tif", "tiff", F32, 1, _dem_tiff, _reference)
WX4 = Row("dem.wx4", "wx4", F32, 1, _dem_wx4, _reference)


def _file(case, row):
    path = row.make(case.fixtures.dir, os.path.join(case.build, "tools"))
    return path, row.reference(path, case.fixtures.dir)


def headless(case):
    """The GeoTIFF in tellura-view's snapshot, Save As in three formats and Print; the WX4 image
    in tellura-view's snapshot and tellura-host's through either face."""
    path, reference = _file(case, TIFF)
    for output, flag, extension in VIEW_OUTPUTS:
        _check_shown(case, TIFF, output, _view_output(case, TIFF, path, output, flag, extension),
                     reference)
    path, reference = _file(case, WX4)
    _check_shown(case, WX4, "snapshot",
                 _view_output(case, WX4, path, "snapshot", "--snapshot", "png"), reference)
    for face in HOST_FACES:
        _check_shown(case, WX4, f"host-{face}", _host_output(case, WX4, path, face), reference)


def window(case):
    """tellura-view's window of the GeoTIFF and tellura-host's of the WX4 image through either
    face: the reference at 1:1 once fitted, and exit status 0 once closed."""
    for program, row, options in (("view", TIFF, ()), ("host", WX4, ()),
                                  ("host", WX4, ("--face", "npapi"))):
        path, reference = _file(case, row)
        started, what = start_window(case, program, options, path, row.name)
        check_window_shows(case, program, started, path, reference, what, row.name)


CASES = {
    "float_dem_headless": headless,
    "float_dem_window": window,
}

STAND_INS = {
    "float_dem_headless": ("early_exit_0", "no_window", "shifted_1px"),
    "float_dem_window": ("black_window", "no_window", "early_exit_0"),
}
