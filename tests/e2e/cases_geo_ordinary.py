"""Ordinary coordinate systems, which name no file, keep working through both programs.

One table of routes (a WX4's metadata through tellura-view and the host's NPAPI face, a GeoTIFF
with a world file, a JPEG 2000 file, an image server's browse reply of EPSG:4267 or of
"+init=epsg:4326") whose systems PROJ finds grids or an init file for (NAD27, NAD27 / UTM 17N,
OSGB36, DHDN, PROJ's "epsg"): PROJ looks for them by bare name in its data folders, and then in the
current folder. With a FIFO and then a regular file of each such name in the programs' current
folder, every run ends with the picture (exit 0), and strace sees no open of any of those names
outside PROJ's data folders.

And one table of look-alikes that name no file: names and GeoTIFF citations that hold a brace,
"model=" or "file=", "@null" as GDAL 3 writes it, and the browse srs forms GDAL reads as user
input (CRS:84, WGS84, the OGC URN of CRS84, "+init=epsg:4326", PROJJSON). Each shows whole, exit 0,
without the words of a refused system."""

import os
import re
import subprocess

from cases_geo_refused import OpenWatch, TOLD, _browse, _run, _run_program, _slug, _wavix
from screen import Picture

# The names PROJ 9 looks for in the current folder for the systems below.
GRID_NAMES = ("us_noaa_conus.tif", "ca_nrc_ntv2_0.tif", "de_adv_BETA2007.tif",
              "uk_os_OSTN15_NTv2_OSGBtoETRS.tif", "epsg")

_OPEN = re.compile(r'^\d+\s+open(?:at)?\((?:AT_FDCWD|\d+),\s*"((?:[^"\\]|\\.)*)"')


def _wkt(definition):
    done = subprocess.run(["gdalsrsinfo", "-o", "wkt1", definition], capture_output=True,
                          text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"gdalsrsinfo {definition}: {done.stderr.strip()}")
    return " ".join(line.strip() for line in done.stdout.splitlines() if line.strip())


def _geotiff(definition, world_file):
    """A 256 x 192 GeoTIFF in `definition`, with a world file beside it when asked."""
    def make(case, _text, name):
        out = case.fixtures.path(f"{name}.tif")
        options = ["-co", "TFW=YES"] if world_file else []
        _run(["gdal_translate", "-q", "-outsize", "256", "192", "-a_srs", definition,
              "-a_ullr", "400000", "301920", "402560", "300000", *options,
              case.fixtures.sample("terrain.tif"), out])
        return out, None
    return make


def _jp2(definition):
    def make(case, _text, name):
        out = case.fixtures.path(f"{name}.jp2")
        _run(["gdal_translate", "-q", "-of", "JP2OpenJPEG", "-outsize", "256", "192", "-a_srs",
              definition, "-a_ullr", "500000", "4401920", "502560", "4400000",
              case.fixtures.sample("terrain.tif"), out])
        return out, None
    return make


def _traced_run(case, program, source, name):
    """The run of `_run_program` under strace: (exit status or None for a run that did not end,
    standard error, snapshot path, the paths the run opened)."""
    trace = os.path.join(case.desktop.logs, f"{name}.strace")
    code, err, out = _run_program(case, program, source, name,
                                  ["strace", "-f", "-qq", "-e", "trace=openat,open", "-o", trace])
    opened = []
    if os.path.exists(trace):
        with open(trace, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = _OPEN.match(line)
                if m:
                    opened.append(m.group(1))
    return code, err, out, opened


def _shows_image(shot):
    """Whether the snapshot holds a picture of more than one colour: the image, which these
    routes show whatever their coordinate system does (a blank one is no picture of it)."""
    return os.path.exists(shot) and not Picture.load(shot).uniform()


def _outside_data_folders(case, opened, names):
    """The opens of the names outside PROJ's data folders."""
    data = (os.path.realpath("/usr/share/proj"),
            os.path.realpath(os.path.join(case.desktop.home, ".local/share/proj")))
    found = []
    for path in opened:
        if os.path.basename(path) not in names:
            continue
        full = os.path.realpath(os.path.join(case.desktop.home, path))
        if not any(full.startswith(folder + os.sep) for folder in data):
            found.append(path)
    return found


def plant(case, names, kind):
    """A FIFO or a regular file of each name in the programs' current folder, their $HOME."""
    for name in names:
        path = os.path.join(case.desktop.home, name)
        if os.path.lexists(path):
            os.remove(path)
        if kind == "FIFO":
            os.mkfifo(path)
        else:
            with open(path, "wb") as f:
                f.write(b"not a grid\n")


def traced_row(case, row, program, source, server, names):
    """The run of the program on the source under strace, with the files of the names planted in
    its current folder watched: it ends, and neither strace nor inotify sees one of the names
    opened outside PROJ's data folders. (exit status, standard error, snapshot, the paths
    opened.)"""
    home = case.desktop.home
    paths = [os.path.join(home, name) for name in names]
    watch = OpenWatch(*paths)
    code, err, shot, opened = _traced_run(case, program, source, _slug(row))
    seen = watch.close()
    inotified = [name for name, path in zip(names, paths) if path in seen]
    if server is not None:
        case.desktop.processes.stop(server)
    case.check(code is not None, f"{row}: the run ends")
    outside = _outside_data_folders(case, opened, names)
    case.check(not outside and not inotified,
               f"{row}: strace sees no grid opened outside PROJ's data folders",
               repr(outside or inotified))
    return code, err, shot, opened


# Each route: how its source is made, the programs that open it.
CURRENT_FOLDER_ROUTES = [
    ("WX4, NAD27 / UTM 17N", lambda c, _t, n: _wavix(c, "wx4", _wkt("EPSG:26717"), n),
     ("view", "host-npapi")),
    ("GeoTIFF and world file, OSGB36", _geotiff("EPSG:27700", True), ("view",)),
    ("GeoTIFF, DHDN / 3-degree Gauss-Kruger zone 3", _geotiff("EPSG:31467", False), ("view",)),
    ("JPEG 2000, NAD27 / UTM 17N", _jp2("EPSG:26717"), ("view",)),
    ("browse srs EPSG:4267", lambda c, _t, n: _browse(c, "EPSG:4267", n), ("view",)),
    ("browse srs +init=epsg:4326", lambda c, _t, n: _browse(c, "+init=epsg:4326", n),
     ("view",)),
]


def current_folder(case):
    for kind in ("FIFO", "regular file"):
        plant(case, GRID_NAMES, kind)
        for route, make, programs in CURRENT_FOLDER_ROUTES:
            for program in programs:
                row = f"{route}, {program}, a {kind} of each grid's name in the current folder"
                source, server = make(case, None, _slug(f"{route}-{program}-{kind}"))
                code, err, shot, _ = traced_row(case, row, program, source, server, GRID_NAMES)
                case.check(code == 0 and _shows_image(shot),
                           f"{row}: the image shows (exit 0)", f"status {code}: {err!r}",
                           sees=("picture", "exit"))


_UTM33 = ('PROJCS["{}",GEOGCS["{}",DATUM["WGS_1984",SPHEROID["WGS 84",'
          '6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],'
          'PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],'
          'PARAMETER["central_meridian",15],PARAMETER["scale_factor",0.9996],'
          'PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]]')
_WGS84_JSON = ('{"type":"GeographicCRS","name":"WGS 84 (model=G1762)","datum":{"type":'
               '"GeodeticReferenceFrame","name":"WGS 84","ellipsoid":{"name":"WGS 84",'
               '"semi_major_axis":6378137,"inverse_flattening":298.257223563}},'
               '"coordinate_system":{"subtype":"ellipsoidal","axis":[{"name":"Lat",'
               '"abbreviation":"lat","direction":"north","unit":"degree"},{"name":"Lon",'
               '"abbreviation":"lon","direction":"east","unit":"degree"}]}}')
_NULL_GRID = "+proj=merc +a=6378137 +b=6378137 +nadgrids=@null +no_defs"


def _citation_geotiff(name_text):
    """A GeoTIFF of a user-defined UTM 33N system whose citation GDAL writes from its name."""
    def make(case, _text, name):
        out = case.fixtures.path(f"{name}.tif")
        _run(["gdal_translate", "-q", "-outsize", "256", "192", "-a_srs",
              _UTM33.format(name_text, "WGS 84"), "-a_ullr", "500000", "5001920", "502560",
              "5000000", case.fixtures.sample("terrain.tif"), out])
        return out, None
    return make


def _wx4(text):
    return lambda c, _t, n: _wavix(c, "wx4", text, n)


def _served(srs):
    return lambda c, _t, n: _browse(c, srs, n)


# Each look-alike: how its source is made; tellura-view opens each, the host's faces some.
LOOK_ALIKES = [
    ("WX4, a name with a brace", _wx4(_UTM33.format("WGS 84 / UTM zone 33N {local}", "WGS 84")),
     ("view", "host-activex")),
    ("WX4, a name with model=", _wx4(_UTM33.format("WGS 84 / UTM 33N", "WGS 84 (model=G1762)")),
     ("view", "host-npapi")),
    ("WX4, a name with file=", _wx4(_UTM33.format("Source file=scan_0042.img", "WGS 84"))),
    ("WX4, GDAL 3's @null", lambda c, _t, n: _wavix(c, "wx4", _wkt(_NULL_GRID), n)),
    ("GeoTIFF, a citation with model=", _citation_geotiff("UTM 33N, sensor model=pushbroom")),
    ("GeoTIFF, a citation with file=", _citation_geotiff("Source file=scan_0042.img")),
    ("browse srs CRS:84", _served("CRS:84")),
    ("browse srs WGS84", _served("WGS84")),
    ("browse srs urn:ogc:def:crs:OGC:1.3:CRS84", _served("urn:ogc:def:crs:OGC:1.3:CRS84")),
    ("browse srs +init=epsg:4326", _served("+init=epsg:4326")),
    ("browse srs PROJJSON", _served(_WGS84_JSON)),
    ("browse srs with GDAL 3's @null", _served(_NULL_GRID)),
]


def names_are_data(case):
    for route, make, *programs in LOOK_ALIKES:
        source, server = make(case, None, _slug(route))
        for program in programs[0] if programs else ("view",):
            row = f"{route}, {program}"
            code, err, shot, _ = _traced_run(case, program, source, _slug(row))
            case.check(code == 0 and not re.search(TOLD, err),
                       f"{row}: shown with its coordinate system (exit 0, nothing refused)",
                       f"status {code}: {err!r}", sees=("exit", "told"))
            case.check(_shows_image(shot), f"{row}: the image shows", sees="picture")
        if server is not None:
            case.desktop.processes.stop(server)


CASES = {
    "geo_ordinary_current_folder": current_folder,
    "geo_ordinary_names_are_data": names_are_data,
}

STAND_INS = {name: ("no_window", "early_exit_0", "black_picture_told") for name in CASES}
