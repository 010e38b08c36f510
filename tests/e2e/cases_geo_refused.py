"""A coordinate system from outside that names a file for the projection library to open (a grid
or an init file): one table of route (WX4, WX3 and WX2 metadata; the WX4 through both of the
host's faces; an image server's browse reply; a PNG's and a 12-bit JPEG's .aux.xml) x form (PROJ
strings, WKT 1's PROJ4 and PROJ4_GRIDS extensions, WKT 2's PARAMETERFILE, a method PROJ reads as
a PROJ string, PROJJSON) x target (a FIFO, a regular file). In every row the target is not
opened (inotify sees every open; a FIFO is opened to write whenever someone reads it, so that
no run hangs on it), the run ends, the picture is the one the image shows with a sound system,
and the words say why its coordinate system is not used (a sidecar is not read at all: the
image shows whole, exit 0). With a display, tellura-view tells it in one message over its window,
as the host does. Sound systems (the bundled samples, a UTM and a Web Mercator WKT, an EPSG code)
keep their georeferencing: a GeoTIFF saved from them names their system; one saved from a WKT
GDAL cannot read keeps the picture and its position, without the system."""

import ctypes
import json
import os
import re
import struct
import subprocess
import threading
import time

import cases_host_messages
from fixtures import start_helper
from screen import Picture

TOLD = r"the image's coordinate system is not used: it names a file to open"
SIZE = "320x240"

_IN_OPEN = 0x20
_IN_NONBLOCK = 0o4000
_IN_CLOEXEC = 0o2000000
_libc = ctypes.CDLL(None, use_errno=True)


class OpenWatch:
    """Which of `paths` anything opens while the watch lives. One inotify instance serves them
    all: a user may hold only so many (128 by default), and cases run side by side."""

    def __init__(self, *paths):
        self.paths = paths
        self.fd = _libc.inotify_init1(_IN_NONBLOCK | _IN_CLOEXEC)
        if self.fd < 0:
            raise RuntimeError(f"cannot watch {paths[0]}: errno {ctypes.get_errno()}")
        self.watched = {}
        for path in paths:
            wd = _libc.inotify_add_watch(self.fd, path.encode(), _IN_OPEN)
            if wd < 0:
                error = ctypes.get_errno()
                os.close(self.fd)
                raise RuntimeError(f"cannot watch {path}: errno {error}")
            self.watched[wd] = path
        self.unblocked = set()
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self._unblock, args=(path,), daemon=True)
                        for path in paths if os.path.exists(path) and not os.path.isfile(path)]
        for thread in self.threads:
            thread.start()

    def _unblock(self, path):
        while not self.stopping.is_set():
            try:
                # Succeeds only while a reader holds the FIFO open.
                os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
                self.unblocked.add(path)
            except OSError:
                pass
            time.sleep(0.002)

    def close(self):
        """Stops the watch; the paths that were opened, in the order they were given."""
        self.stopping.set()
        for thread in self.threads:
            thread.join()
        opened = set(self.unblocked)
        data = b""
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:
                break
            if not chunk:
                break
            data += chunk
        os.close(self.fd)
        at = 0
        # struct inotify_event: wd, mask, cookie, len, then len bytes of name.
        while at + 16 <= len(data):
            wd, _mask, _cookie, length = struct.unpack_from("iIII", data, at)
            if wd in self.watched:
                opened.add(self.watched[wd])
            at += 16 + length
        return [path for path in self.paths if path in opened]


_BESSEL = ('GEOGCS["x",DATUM["D",SPHEROID["Bessel 1841",6377397.155,299.1528128]],'
           'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],EXTENSION["PROJ4","{}"]]')
_WGS84_WKT2 = ('GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,'
               '298.257223563]],CS[ellipsoidal,2],AXIS["latitude",north,ANGLEUNIT["degree",'
               '0.0174532925199433]],AXIS["longitude",east,ANGLEUNIT["degree",'
               '0.0174532925199433]]]')
_WGS84_JSON = ('{"type":"GeographicCRS","name":"WGS 84","datum":{"type":"GeodeticReferenceFrame",'
               '"name":"WGS 84","ellipsoid":{"name":"WGS 84","semi_major_axis":6378137,'
               '"inverse_flattening":298.257223563}},"coordinate_system":{"subtype":'
               '"ellipsoidal","axis":[{"name":"Lat","abbreviation":"lat","direction":"north",'
               '"unit":"degree"},{"name":"Lon","abbreviation":"lon","direction":"east","unit":'
               '"degree"}]}}')

# Each form of a system that names PATH.
FORMS = {
    "PROJ +nadgrids": lambda p: f"+proj=longlat +ellps=bessel +nadgrids={p} +no_defs",
    "PROJ +geoidgrids": lambda p: f"+proj=longlat +datum=WGS84 +geoidgrids={p} +no_defs",
    "PROJ +init": lambda p: f"+init={p}:x",
    "WKT1 PROJ4 +nadgrids": lambda p: _BESSEL.format(
        f"+proj=longlat +ellps=bessel +nadgrids={p} +no_defs"),
    "WKT1 PROJ4 +init": lambda p: _BESSEL.format(f"+init={p}:x"),
    "WKT1 PROJ4_GRIDS": lambda p: (
        'COMPD_CS["c",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,'
        '298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],'
        f'VERT_CS["v",VERT_DATUM["d",2005,EXTENSION["PROJ4_GRIDS","{p}"]],UNIT["metre",1],'
        'AXIS["Up",UP]]]'),
    "WKT2 PARAMETERFILE": lambda p: (
        'BOUNDCRS[SOURCECRS[GEOGCRS["x",DATUM["D",ELLIPSOID["Bessel 1841",6377397.155,'
        '299.1528128]],CS[ellipsoidal,2],AXIS["lat",north,ANGLEUNIT["degree",'
        '0.0174532925199433]],AXIS["lon",east,ANGLEUNIT["degree",0.0174532925199433]]]],'
        f'TARGETCRS[{_WGS84_WKT2}],ABRIDGEDTRANSFORMATION["t",METHOD["NTv2"],'
        f'PARAMETERFILE["Latitude and longitude difference file","{p}"]]]'),
    "PROJ-based method": lambda p: (
        'PROJCRS["x",BASEGEOGCRS["WGS 84",DATUM["WGS 84",ELLIPSOID["WGS 84",6378137,'
        f'298.257223563]]],CONVERSION["c",METHOD["PROJ merc +init={p}:x"]],CS[Cartesian,2],'
        'AXIS["e",east,LENGTHUNIT["metre",1]],AXIS["n",north,LENGTHUNIT["metre",1]]]'),
    "PROJJSON": lambda p: (
        '{"type":"BoundCRS","source_crs":' + _WGS84_JSON + ',"target_crs":' + _WGS84_JSON +
        ',"transformation":{"name":"t","method":{"name":"NTv2"},"parameters":[{"name":'
        f'"Latitude and longitude difference file","value":"{p}"}}]}}}}'),
}

_UTM33 = ('PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",'
          '6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],'
          'PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],'
          'PARAMETER["central_meridian",15],PARAMETER["scale_factor",0.9996],'
          'PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1],'
          'AUTHORITY["EPSG","32633"]]')
_WEB_MERCATOR = (
    'PROJCS["WGS 84 / Pseudo-Mercator",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",'
    '6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],'
    'PROJECTION["Mercator_1SP"],PARAMETER["central_meridian",0],PARAMETER["scale_factor",1],'
    'PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1],'
    'EXTENSION["PROJ4","+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 '
    '+k=1 +units=m +nadgrids=@null +wktext +no_defs"],AUTHORITY["EPSG","3857"]]')

# The position every image is placed at: 10 m pixels from (500000, 5001920).
_ORIGIN, _PIXEL = (500000.0, 5001920.0), 10.0


def _wavix(case, generation, text, name):
    """A 256 x 192 WX4, WX3 or WX2 picture whose metadata gives `text` as IMAGE::WKT and its
    position in IMAGE::XY_ORIGIN, X_RESOLUTION and Y_RESOLUTION."""
    out = case.fixtures.path(f"{name}.{generation}")
    metadata = ["--metadata-numbers", f"IMAGE::XY_ORIGIN={_ORIGIN[0]!r},{_ORIGIN[1]!r}",
                "--metadata-numbers", f"IMAGE::X_RESOLUTION={_PIXEL!r}",
                "--metadata-numbers", f"IMAGE::Y_RESOLUTION={_PIXEL!r}"]
    if text is not None:
        metadata += ["--metadata", f"IMAGE::WKT={text}"]
    if generation == "wx2":
        ppm = case.fixtures.path("picture.ppm")
        if not os.path.exists(ppm):
            _run(["gdal_translate", "-q", "-of", "PNM", "-outsize", "256", "192",
                  case.fixtures.sample("terrain.tif"), ppm])
        _run([case.fixtures.tool("wx2_encode"), ppm, out, *metadata])
    else:
        _run([case.fixtures.tool("wavix-testenc"), f"--{generation}", "--generate",
              "256x192x3:5", "--levels", "2", *metadata, out])
    return out, None


def _run(argv):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: {done.stderr.strip()}")


def _browse(case, text, name):
    """An image server whose browse reply gives `text` as its srs."""
    srs = case.fixtures.path(f"{name}.srs")
    with open(srs, "w", encoding="utf-8") as f:
        f.write(text if text is not None else "EPSG:32633")
    base, server = start_helper(case.desktop, "browse_server", srs, name=f"browse-{name}")
    return base + "/is/getimage?cat=c1&img=i1", server


def _sidecar(kind):
    """A PNG or a 12-bit JPEG whose .aux.xml gives `text` as its SRS."""
    def make(case, text, name):
        out = case.fixtures.path(f"{name}.{kind}")
        options = ["-of", "PNG"] if kind == "png" else ["-of", "JPEG", "-ot", "UInt16", "-scale",
                                                          "0", "255", "0", "4095"]
        _run(["gdal_translate", "-q", *options, "-outsize", "256", "192",
              case.fixtures.sample("terrain.tif"), out])
        for leftover in (out + ".aux.xml",):
            if os.path.exists(leftover):
                os.remove(leftover)
        if text is not None:
            escaped = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            with open(out + ".aux.xml", "w", encoding="utf-8") as f:
                f.write(f"<PAMDataset>\n  <SRS>{escaped}</SRS>\n  <GeoTransform>"
                        f"{_ORIGIN[0]}, {_PIXEL}, 0, {_ORIGIN[1]}, 0, {-_PIXEL}</GeoTransform>\n"
                        "</PAMDataset>\n")
        return out, None
    return make


def _run_program(case, program, source, name, wrapper=()):
    """(exit status or None for a run that did not end, standard error, snapshot path); the
    program run under `wrapper` (a command and its options, such as strace's) when given."""
    out = os.path.join(case.desktop.logs, f"{name}.png")
    if program == "view":
        argv = [case.programs.view_path, source]
    else:
        argv = [case.programs.host_path, "--face", program.split("-")[1], "--src", source]
    try:
        code, _, err = case.programs.run([*wrapper, *argv, "--headless", "--snapshot", out,
                                          "--size", SIZE], seconds=150, display=False)
    except subprocess.TimeoutExpired:
        return None, "", out
    return code, err, out


# Each route: how its source is made from a system's text (None: the sound twin), the programs
# that open it, the forms it is tried with, and whether the image's own system is refused and
# told (exit 1), or lies in a sidecar file that the reader does not read at all (exit 0, the
# picture and nothing else).
ALL = list(FORMS)
ROUTES = [
    ("WX4 metadata", lambda c, t, n: _wavix(c, "wx4", t, n), ("view",), ALL, True),
    ("WX4 metadata", lambda c, t, n: _wavix(c, "wx4", t, n), ("host-activex", "host-npapi"),
     ["WKT1 PROJ4 +init", "WKT2 PARAMETERFILE", "PROJJSON"], True),
    ("WX3 metadata", lambda c, t, n: _wavix(c, "wx3", t, n), ("view",),
     ["WKT1 PROJ4 +nadgrids", "WKT1 PROJ4 +init", "WKT2 PARAMETERFILE", "PROJ-based method"],
     True),
    ("WX2 metadata", lambda c, t, n: _wavix(c, "wx2", t, n), ("view",),
     ["WKT1 PROJ4 +init", "WKT1 PROJ4_GRIDS", "WKT2 PARAMETERFILE", "PROJ-based method"], True),
]
SERVED_ROUTES = [
    ("browse reply", _browse, ("view",),
     ["PROJ +nadgrids", "PROJ +geoidgrids", "PROJ +init", "WKT1 PROJ4 +init",
      "WKT2 PARAMETERFILE", "PROJ-based method"], True),
    ("PNG .aux.xml", _sidecar("png"), ("view",), ALL, False),
    ("12-bit JPEG .aux.xml", _sidecar("jpg"), ("view",),
     ["PROJ +nadgrids", "WKT1 PROJ4 +init", "WKT2 PARAMETERFILE", "PROJJSON"], False),
]


def _slug(text):
    return re.sub(r"\W+", "-", text).strip("-")


def _table(case, routes):
    fifo = case.fixtures.path("grid-fifo")
    regular = case.fixtures.path("grid.gsb")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
        with open(regular, "wb") as f:
            f.write(b"not a grid\n")
    for route, make, programs, forms, told in routes:
        twin_source, twin_server = make(case, None, _slug(route) + "-twin")
        for program in programs:
            code, err, shot = _run_program(case, program, twin_source,
                                           _slug(f"{route}-{program}-twin"))
            case.require(code == 0 and os.path.exists(shot),
                         f"{route}, {program}: the sound twin shows (exit 0, a snapshot)",
                         f"status {code}: {err!r}", sees=("exit", "picture"))
            twin = Picture.load(shot)
            for form in forms:
                for target_name, target in (("FIFO", fifo), ("regular file", regular)):
                    row = f"{route}, {program}, {form}, {target_name}"
                    source, server = make(case, FORMS[form](target), _slug(row))
                    watch = OpenWatch(target)
                    code, err, shot = _run_program(case, program, source, _slug(row))
                    opened = watch.close()
                    if server is not None:
                        case.desktop.processes.stop(server)
                    case.check(code is not None, f"{row}: the run ends")
                    case.check(not opened, f"{row}: the target is not opened")
                    if told:
                        case.check(re.search(TOLD, err), f"{row}: says {TOLD!r}", repr(err),
                                   sees="told")
                        case.check(code == 1, f"{row}: exit status 1", f"status {code}: {err!r}",
                                   sees="exit")
                    else:
                        case.check(code == 0, f"{row}: exit status 0, the sidecar unread",
                                   f"status {code}: {err!r}", sees="exit")
                    shown = os.path.exists(shot) and Picture.load(shot)
                    case.check(shown and shown.differing(twin) == 0,
                               f"{row}: the picture is the sound twin's",
                               "no picture" if not shown else
                               f"{shown.differing(twin)} pixels differ", sees="picture")
        if twin_server is not None:
            case.desktop.processes.stop(twin_server)


def _saved_georeferencing(case, source, name):
    """What GDAL reads of the GeoTIFF tellura-view saves of the source: (the EPSG code of its
    system or None, its map position or None, what went wrong)."""
    out = case.fixtures.path(f"{name}-saved.tif")
    code, _, err = case.programs.run([case.programs.view_path, source, "--headless", "--save-as",
                                      out, "--size", SIZE], display=False)
    if code != 0 or not os.path.exists(out):
        return None, None, f"status {code}: {err!r}"
    done = subprocess.run(["gdalsrsinfo", "-o", "epsg", out], capture_output=True, text=True,
                          timeout=60)
    m = re.search(r"EPSG:(\d+)", done.stdout)
    info = json.loads(subprocess.run(["gdalinfo", "-json", out], capture_output=True, text=True,
                                     timeout=60).stdout or "{}")
    return (int(m.group(1)) if m else None), info.get("geoTransform"), done.stdout + done.stderr


def _controls(case):
    """Sound systems keep their georeferencing: the saved GeoTIFF names their system. The
    bundled WX4 names none (on main too): its position is kept."""
    rows = [("samples/terrain.tif", case.fixtures.sample("terrain.tif"), 32633),
            ("samples/terrain.wx4", case.fixtures.sample("terrain.wx4"), None),
            ("WX4, UTM 33N WKT", _wavix(case, "wx4", _UTM33, "utm")[0], 32633),
            ("WX4, Web Mercator WKT with @null", _wavix(case, "wx4", _WEB_MERCATOR, "merc")[0],
             3857),
            # Written without the system GDAL cannot read, at its position.
            ("WX4, a WKT GDAL cannot read",
             _wavix(case, "wx4", 'PROJCS["unreadable",FOO[1]]', "unreadable")[0], None)]
    for label, source, code in rows:
        saved, transform, detail = _saved_georeferencing(case, source, _slug(label))
        case.check(saved == code, f"{label}: the saved GeoTIFF keeps EPSG:{code}", detail,
                   sees="picture")
        case.check(transform and transform[0] > 400000 and transform[3] > 4000000,
                   f"{label}: the saved GeoTIFF keeps its position", repr(transform),
                   sees="picture")


def wx4_view(case):
    _table(case, ROUTES[:1])
    _controls(case)


def view_window(case):
    """tellura-view with a display tells the refused system in one message over its window, as
    the host does, and the window stays until it is closed (exit status 1)."""
    source, _ = _wavix(case, "wx4", FORMS["WKT1 PROJ4 +init"]("/nonexistent/grid"), "told")
    started = case.programs.view(source, "--size", "640x480")
    cases_host_messages.told_in_part(case, started, "view", source, "tellura-view", "told.wx4",
                                     TOLD, TOLD)


def host_wx3_wx2(case):
    _table(case, ROUTES[1:])


def browse_reply(case):
    _table(case, SERVED_ROUTES[:1])
    url, server = _browse(case, "EPSG:32633", "sound-browse")
    saved, _, detail = _saved_georeferencing(case, url, "sound-browse")
    case.check(saved == 32633, "browse reply with EPSG:32633: the saved GeoTIFF keeps it", detail,
               sees="picture")
    case.desktop.processes.stop(server)


def png_sidecar(case):
    _table(case, SERVED_ROUTES[1:2])


def jpeg12_sidecar(case):
    _table(case, SERVED_ROUTES[2:])


# Each case's rows, so that each ends well within its time-out on a loaded machine.
CASES = {
    "geo_refused_wx4_view": wx4_view,
    "geo_refused_view_window": view_window,
    "geo_refused_host_wx3_wx2": host_wx3_wx2,
    "geo_refused_browse_reply": browse_reply,
    "geo_refused_png_sidecar": png_sidecar,
    "geo_refused_jpeg12_sidecar": jpeg12_sidecar,
}

STAND_INS = {name: ("no_window", "early_exit_0") for name in CASES}
STAND_INS["geo_refused_view_window"] = ("no_window", "early_exit_0", "frozen_window",
                                        "second_message", "late_second_message")
