"""Coordinate systems that name their grids bare, as GDAL writes them: DHDN with BETA2007, OSGB36
with OSTN15, NAD27 with @conus,@alaska, NTF with ntf_r93 and CH1903 with CHENYX06 (proj-data
ships the BETA2007, ntf_r93 and CHENYX06 files; the other two are found nowhere). PROJ looks for a
grid named bare in its data folders alone, so these are read: one table of route (a WX4's
IMAGE::WKT through tellura-view and both of the host's faces, an image server's browse srs) x
form (the PROJ string, WKT 1 with its PROJ4_GRIDS extension, WKT 1 with the PROJ string in its
PROJ4 extension, WKT 2, PROJJSON), with a FIFO and then a regular file of each grid's name in the
programs' current folder, which is their $HOME too. Every run ends with the picture (exit 0),
without the words of a refused system, and strace sees no open of those names outside PROJ's
data folders. GeoTIFF keys that give such a system (PROJ's database then names the grid) fare
the same, in a GeoTIFF through tellura-view and in a JPEG 2000 file's GeoJP2 box through both
programs. A WX4, WX3 or WX2 whose IMAGE::WKT is a PROJ string or
PROJJSON, saved as a GeoTIFF, keeps its system.

A grid named with a folder in it (absolute, "./", "../", "~/", a backslash, a drive letter, with
and without '@') stays refused: the run tells "the image's coordinate system is not used: it
names a file to open" with exit status 1, shows the picture without the system, and never opens
the file the name points at; bare names that look like them are read.

And the read-out of a WX4 whose metadata gives DHDN with BETA2007, as a PROJ string and as WKT 1,
places the pointer where cs2cs does with the same grid."""

import os
import re
import subprocess

import geo_peers
from cases_geo_ordinary import _shows_image, plant, traced_row
from cases_geo_refused import TOLD, OpenWatch, _browse, _run, _run_program, _slug, _wavix
from cases_readout import ARCSECOND, Readout
from fixtures import READOUT_ALL_METERS
from screen import Picture

# Each system: its PROJ string with "{}" for its grid list, the list, and a position inside the
# grids' area in its own coordinates.
SYSTEMS = {
    "DHDN": ("+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel +nadgrids={} "
             "+units=m +no_defs", "BETA2007.gsb", (3500000.0, 5550000.0)),
    "OSGB36": ("+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 "
               "+ellps=airy +nadgrids={} +units=m +no_defs", "OSTN15_NTv2_OSGBtoETRS.gsb",
               (400000.0, 300000.0)),
    "NAD27": ("+proj=longlat +ellps=clrk66 +nadgrids={} +no_defs", "@conus,@alaska",
              (-80.0, 40.0)),
    "NTF": ("+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=0 +k_0=0.99987742 +x_0=600000 "
            "+y_0=2200000 +a=6378249.2 +b=6356515 +pm=paris +nadgrids={} +units=m +no_defs",
            "ntf_r93.gsb", (600000.0, 2200000.0)),
    "CH1903": ("+proj=somerc +lat_0=46.9524055555556 +lon_0=7.43958333333333 +k_0=1 "
               "+x_0=600000 +y_0=200000 +ellps=bessel +nadgrids={} +units=m +no_defs",
               "CHENYX06.gsb", (600000.0, 200000.0)),
}

# The names these systems make PROJ look for: their grids as named, and the names PROJ's database
# gives them now.
PLANTED = ("BETA2007.gsb", "de_adv_BETA2007.tif", "OSTN15_NTv2_OSGBtoETRS.gsb",
           "uk_os_OSTN15_NTv2_OSGBtoETRS.tif", "conus", "us_noaa_conus.tif", "alaska",
           "us_noaa_alaska.tif", "ntf_r93.gsb", "fr_ign_ntf_r93.tif", "CHENYX06.gsb",
           "ch_swisstopo_CHENYX06.tif", "ch_swisstopo_CHENYX06_ETRS.tif")

_OSRINFO = {"WKT 1": "wkt1", "WKT 2": "wkt2", "PROJJSON": "projjson"}


def _gdal_text(definition, output):
    """gdalsrsinfo's text of a system on one line."""
    done = subprocess.run(["gdalsrsinfo", "-o", output, definition], capture_output=True,
                          text=True, timeout=60)
    text = " ".join(line.strip() for line in done.stdout.splitlines() if line.strip())
    if not text:
        raise RuntimeError(f"gdalsrsinfo -o {output} {definition}: {done.stderr.strip()}")
    return text


def _proj(system, grids=None):
    text, named, _ = SYSTEMS[system]
    return text.replace("{}", named if grids is None else grids)


def form_text(system, form, grids=None):
    """The system in the form, as GDAL writes it; with `grids`, the grid list replaced by it (GDAL
    writes no text of a system it cannot read), as the form quotes it."""
    proj = _proj(system)
    if form == "PROJ string":
        text = proj
    elif form == "WKT 1, PROJ4 extension":
        # GDAL keeps a PROJ string WKT 1 cannot hold all of ("+over" here, which changes nothing
        # inside the grids' areas) whole in the extension.
        text = _gdal_text(proj + " +over", "wkt1")
    else:
        text = _gdal_text(proj, _OSRINFO[form])
    if grids is not None:
        written = grids.replace("\\", "\\\\") if form == "PROJJSON" else grids
        text = text.replace(SYSTEMS[system][1], written)
    return text


FORMS = ("PROJ string", "WKT 1", "WKT 1, PROJ4 extension", "WKT 2", "PROJJSON")

# The position of a WX4's top-left pixel's centre, and its pixel size, around a system's position.
_PIXEL = {"NAD27": 1e-4}


def wavix_at(case, system, text, name, size="256x192"):
    """A WX4 of `size` placed around the system's position, whose metadata gives `text` (None:
    none) as IMAGE::WKT."""
    out = case.fixtures.path(f"{name}.wx4")
    pixel = _PIXEL.get(system, 10.0)
    x, y = SYSTEMS[system][2]
    metadata = ["--metadata-numbers", f"IMAGE::XY_ORIGIN={x - 100 * pixel!r},{y + 100 * pixel!r}",
                "--metadata-numbers", f"IMAGE::X_RESOLUTION={pixel!r}",
                "--metadata-numbers", f"IMAGE::Y_RESOLUTION={pixel!r}"]
    if text is not None:
        metadata += ["--metadata", f"IMAGE::WKT={text}"]
    _run([case.fixtures.tool("wavix-testenc"), "--wx4", "--generate", f"{size}x3:5", "--levels",
          "2", *metadata, out])
    return out


def _plant(case, kind):
    plant(case, PLANTED, kind)


def _read_row(case, row, program, source, server=None, grid=None):
    """One run that must read the system: it ends, exit 0, nothing told, the image shows, and
    no planted name is opened outside PROJ's data folders (strace, and inotify in the folder);
    the grid named, when PROJ's data folder holds it, is opened there."""
    code, err, shot, opened = traced_row(case, row, program, source, server, PLANTED)
    case.check(code == 0 and not re.search(TOLD, err),
               f"{row}: shown with its coordinate system (exit 0, nothing refused)",
               f"status {code}: {err!r}", sees=("exit", "told"))
    case.check(_shows_image(shot), f"{row}: the image shows", sees="picture")
    if grid and os.path.exists(os.path.join("/usr/share/proj", grid)):
        case.check(os.path.join("/usr/share/proj", grid) in opened,
                   f"{row}: PROJ opens {grid} in its data folder",
                   repr([path for path in opened if "proj" in path]))


def read_system(case, system):
    """The system's table: each form in a WX4 through tellura-view, WKT 2 and PROJJSON through
    the host's faces, the PROJ string and WKT 1 as a browse srs through tellura-view and PROJJSON
    through the host; FIFOs planted, then regular files for the PROJ string and WKT 1 with the
    PROJ4 extension."""
    texts = {form: form_text(system, form) for form in FORMS}
    rows = [(f"WX4 {form}", "view", form) for form in FORMS]
    rows += [("WX4 WKT 2", "host-npapi", "WKT 2"), ("WX4 PROJJSON", "host-activex", "PROJJSON"),
             ("browse srs PROJ string", "view", "PROJ string"),
             ("browse srs WKT 1", "view", "WKT 1, PROJ4 extension"),
             ("browse srs PROJJSON", "host-npapi", "PROJJSON")]
    for kind, chosen in (("FIFO", rows), ("regular file", rows[:1] + rows[2:3])):
        _plant(case, kind)
        for route, program, form in chosen:
            row = f"{system}, {route}, {program}, a {kind} of each grid's name planted"
            if route.startswith("browse"):
                source, server = _browse(case, texts[form], _slug(row))
            else:
                source, server = wavix_at(case, system, texts[form], _slug(row)), None
            _read_row(case, row, program, source, server, grid=SYSTEMS[system][1])


def _saved_system(case, source, name):
    """The PROJ string of the system GDAL reads in the GeoTIFF tellura-view saves of the source,
    or None; and what went wrong."""
    out = case.fixtures.path(f"{name}-saved.tif")
    code, _, err = case.programs.run([case.programs.view_path, source, "--headless", "--save-as",
                                      out, "--size", "320x240"], display=False)
    if code != 0 or not os.path.exists(out):
        return None, f"status {code}: {err!r}"
    done = subprocess.run(["gdalsrsinfo", "-o", "proj4", out], capture_output=True, text=True,
                          timeout=60)
    text = done.stdout.strip()
    return (text if text.startswith("+proj") else None), done.stdout + done.stderr


def _same_place(saved, reference, point):
    """Whether cs2cs takes the point from the saved system to the reference one unmoved: the
    GeoTIFF's keys hold the projection and the ellipsoid, not the grid."""
    done = subprocess.run(["cs2cs", "-f", "%.9f", saved, "+to", reference],
                          input=f"{point[0]!r} {point[1]!r}\n", capture_output=True, text=True,
                          timeout=60)
    numbers = done.stdout.split()
    try:
        return abs(float(numbers[0]) - point[0]) < 1e-6 and abs(float(numbers[1]) - point[1]) < 1e-6
    except (IndexError, ValueError):
        return False


def saved_systems(case):
    """Save As GeoTIFF of a WX4 whose metadata gives a bare-grid system as PROJJSON keeps it:
    its keys hold the projection and ellipsoid, which GeoTIFF keys can hold."""
    for system in SYSTEMS:
        source = wavix_at(case, system, form_text(system, "PROJJSON"), f"saved-{system}")
        saved, detail = _saved_system(case, source, f"saved-{system}")
        gridless = _proj(system).replace(f" +nadgrids={SYSTEMS[system][1]}", "")
        case.check(saved and _same_place(saved, gridless, SYSTEMS[system][2]),
                   f"{system} as PROJJSON in IMAGE::WKT: the saved GeoTIFF keeps its system",
                   f"{saved!r} for {gridless!r}: {detail}", sees="picture")


def saved_other_forms(case):
    """Save As GeoTIFF of a WX4, a WX3 and a WX2 whose metadata gives UTM 33N, which names no
    grid, as a PROJ string and as PROJJSON keeps EPSG:32633."""
    utm = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs"
    for form, text in (("PROJ string", utm), ("PROJJSON", _gdal_text("EPSG:32633", "projjson"))):
        for generation in ("wx4", "wx3", "wx2"):
            label = f"{generation.upper()}, UTM 33N as a {form} in IMAGE::WKT"
            source, _ = _wavix(case, generation, text, _slug(label))
            saved, detail = _saved_system(case, source, _slug(label))
            codes = subprocess.run(["gdalsrsinfo", "-o", "epsg",
                                    case.fixtures.path(_slug(label) + "-saved.tif")],
                                   capture_output=True, text=True, timeout=60).stdout \
                if saved else ""
            case.check(saved and "EPSG:32633" in codes,
                       f"{label}: the saved GeoTIFF keeps EPSG:32633",
                       f"{saved!r} {codes!r}: {detail}", sees="picture")


# GeoTIFFs whose keys give systems whose transformation to WGS 84 PROJ's database makes with a
# grid: its name for it, then the name the grid had.
GEOTIFFS = [("DHDN / 3-degree Gauss-Kruger zone 3", "EPSG:31467", (3500000, 5551920)),
            ("NTF (Paris) / Lambert zone II", "EPSG:27572", (600000, 2201920)),
            ("CH1903 / LV03", "EPSG:21781", (600000, 201920)),
            ("OSGB36 / British National Grid", "EPSG:27700", (400000, 301920)),
            ("NAD27 / UTM zone 17N", "EPSG:26717", (500000, 4401920))]


def geotiff_keys(case, suffix):
    """GeoTIFF keys of systems whose grids PROJ finds by the names its database gives: in a
    GeoTIFF through tellura-view, or in a JPEG 2000 file's GeoJP2 box through both programs (the
    plug-in shows no TIFF), with FIFOs and then regular files of those names planted."""
    options = ["-of", "JP2OpenJPEG", "-co", "GMLJP2=NO"] if suffix == "jp2" else []
    for kind in ("FIFO", "regular file"):
        _plant(case, kind)
        if suffix == "tif":
            programs = ("view",)
        else:
            programs = ("view", "host-npapi") if kind == "FIFO" else ("host-activex",)
        for label, code, (x, y) in GEOTIFFS:
            out = case.fixtures.path(_slug(f"{label}-{kind}") + "." + suffix)
            _run(["gdal_translate", "-q", *options, "-outsize", "256", "192", "-a_srs", code,
                  "-a_ullr", str(x), str(y), str(x + 2560), str(y - 1920),
                  case.fixtures.sample("terrain.tif"), out])
            for program in programs:
                _read_row(case, f"{suffix} keys of {label}, {program}, a {kind} of each name "
                          "planted", program, out)


# Names with a folder in them, each pointing at the planted BETA2007.gsb (the programs' current
# folder is their $HOME), or at nothing PROJ may read; and the form each is tried in.
def _refused_names(case):
    home = case.desktop.home
    base = os.path.basename(home)
    return [("./BETA2007.gsb", "PROJ string"),
            ("@./BETA2007.gsb", "WKT 1, PROJ4 extension"),
            (f"../{base}/BETA2007.gsb", "WKT 2"),
            ("~/BETA2007.gsb", "PROJJSON"),
            ("@~/BETA2007.gsb", "PROJ string"),
            (f"{home}/BETA2007.gsb", "WKT 1"),
            (f"@{home}/BETA2007.gsb", "PROJJSON"),
            ("..\\BETA2007.gsb", "WKT 2"),
            ("C:BETA2007.gsb", "WKT 1, PROJ4 extension")]


def _view_rows(names):
    return [("WX4", "view", name, form) for name, form in names]


def _peer_rows(names):
    return [("WX4", "host-npapi", *names[0]), ("WX4", "host-activex", *names[3]),
            ("browse srs", "view", *names[2]), ("browse srs", "view", *names[5])]


def refused_folders(case, rows_of):
    """A grid named with a folder in it: exit 1 with the words, the sound twin's picture, the
    planted file never opened; through a WX4 in tellura-view (each name), or through the host's
    faces and a browse srs (a few), beside bare names that look like them, which are read."""
    rows = rows_of(_refused_names(case))
    twin = wavix_at(case, "DHDN", None, "twin")
    twins = {}
    for program in sorted({program for route, program, _, _ in rows if route == "WX4"}):
        code, err, shot = _run_program(case, program, twin, f"twin-{program}")
        case.require(code == 0 and os.path.exists(shot),
                     f"{program}: the sound twin shows (exit 0, a snapshot)",
                     f"status {code}: {err!r}", sees=("exit", "picture"))
        twins[program] = Picture.load(shot)
    for index, (route, program, name, form) in enumerate(rows):
        kind = "FIFO" if index % 2 == 0 else "regular file"
        _plant(case, kind)
        row = f"{route}, {program}, {form} naming {name!r}, a {kind} planted"
        text = form_text("DHDN", form, name)
        if route == "browse srs":
            source, server = _browse(case, text, _slug(row))
        else:
            source, server = wavix_at(case, "DHDN", text, _slug(row)), None
        watch = OpenWatch(os.path.join(case.desktop.home, "BETA2007.gsb"))
        code, err, shot = _run_program(case, program, source, _slug(row))
        opened = watch.close()
        if server is not None:
            case.desktop.processes.stop(server)
        case.check(code is not None, f"{row}: the run ends")
        case.check(not opened, f"{row}: the planted file is not opened")
        case.check(re.search(TOLD, err), f"{row}: says {TOLD!r}", repr(err), sees="told")
        case.check(code == 1, f"{row}: exit status 1", f"status {code}: {err!r}", sees="exit")
        shown = os.path.exists(shot) and Picture.load(shot)
        if route == "WX4":
            case.check(shown and shown.differing(twins[program]) == 0,
                       f"{row}: the picture is the sound twin's",
                       "no picture" if not shown else
                       f"{shown.differing(twins[program])} pixels differ", sees="picture")
        else:
            case.check(_shows_image(shot), f"{row}: the image shows", sees="picture")
    if rows_of is not _peer_rows:
        return
    _plant(case, "FIFO")
    for name, form in (("@BETA2007.gsb", "PROJ string"), ("BETA~1.GSB", "WKT 1"),
                       ("ab:BETA2007.gsb", "PROJJSON")):
        row = f"WX4, view, {form} naming {name!r} (a bare name)"
        _read_row(case, row, "view", wavix_at(case, "DHDN", form_text("DHDN", form, name),
                                              _slug(row)))


def _pixel_box(system, pixel):
    """The map box of an image pixel of wavix_at's WX4: its metadata places the centre of pixel
    (0, 0), north up."""
    size = _PIXEL.get(system, 10.0)
    x0, y0 = SYSTEMS[system][2][0] - 100 * size, SYSTEMS[system][2][1] + 100 * size
    column, row = pixel
    return ((x0 + (column - 0.5) * size, x0 + (column + 0.5) * size),
            (y0 - (row + 0.5) * size, y0 - (row - 0.5) * size))


def _lat_long(proj, x, y):
    """(latitude, longitude) on WGS 84 of a position in the system of a PROJ string, by cs2cs
    with the string's grids."""
    done = subprocess.run(["cs2cs", "-f", "%.12f", *proj.split(), "+to", "+proj=longlat",
                           "+datum=WGS84"], input=f"{x!r} {y!r}\n", capture_output=True,
                          text=True, timeout=60)
    numbers = done.stdout.split()
    try:
        return float(numbers[1]), float(numbers[0])
    except (IndexError, ValueError):
        raise geo_peers.Refused(f"cs2cs gave {done.stdout.strip()!r} {done.stderr.strip()!r} "
                                f"for {x!r} {y!r}") from None


def readout(case):
    """The read-out over a WX4 in DHDN with BETA2007, given as a PROJ string and as WKT 1 with
    the PROJ string in its extension: the Native pane gives a position in the pixel under the
    pointer, and the Lat/Long pane cs2cs's position of it with the same grid, within 0.01";
    without the grid it would be some 3" off."""
    proj = _proj("DHDN")
    case.fixtures.store_settings(READOUT_ALL_METERS)
    for form in ("PROJ string", "WKT 1, PROJ4 extension"):
        image = wavix_at(case, "DHDN", form_text("DHDN", form), _slug(f"readout-{form}"),
                         size="640x480")
        view = Readout(case, image)
        for index, offset in enumerate(((0, 0), (-137, -91))):
            panes = view.move_and_read(offset, wanted=("Lat/Long", "Native"), enter=index > 0)
            where = f"{form}, pointer at {offset} from the centre"
            native = geo_peers.parse_numbers("Native", panes.get("Native", ""))
            if not case.check(native, f"{where}: the Native pane shows the map position",
                              repr(panes), sees="answers"):
                continue
            (left, right), (bottom, top) = _pixel_box("DHDN", view.pixel_under(offset))
            case.check(left - 1e-3 <= native[0] <= right + 1e-3 and
                       bottom - 1e-3 <= native[1] <= top + 1e-3,
                       f"{where}: the Native position lies in the pixel under the pointer",
                       f"{native} not in x {left}..{right}, y {bottom}..{top}", sees="answers")
            expected, refused = geo_peers.of_shown(lambda: _lat_long(proj, *native))
            shown = geo_peers.parse_lat_long(panes.get("Lat/Long", ""))
            case.check(expected and shown and all(abs(a - b) <= 0.01 * ARCSECOND
                                                  for a, b in zip(shown, expected)),
                       f"{where}: Lat/Long is cs2cs's with BETA2007 within 0.01\"",
                       f"shown {panes.get('Lat/Long')!r}, cs2cs {expected or refused}",
                       sees="answers")
        case.desktop.processes.stop(view.started)


CASES = {f"geo_bare_grids_{system.lower()}": (lambda c, s=system: read_system(c, s))
         for system in SYSTEMS}
CASES.update({
    "geo_bare_grids_saved": saved_systems,
    "geo_bare_grids_geotiff_keys": lambda c: geotiff_keys(c, "tif"),
    "geo_bare_grids_geojp2_keys": lambda c: geotiff_keys(c, "jp2"),
    "geo_bare_grids_folders_refused_view": lambda c: refused_folders(c, _view_rows),
    "geo_bare_grids_folders_refused_peers": lambda c: refused_folders(c, _peer_rows),
    "geo_bare_grids_saved_other_forms": saved_other_forms,
    "view_readout_bare_grid": readout,
})

STAND_INS = {name: ("no_window", "early_exit_0", "black_picture_told") for name in CASES}
# The keys' routes are local files, whose pictures black_picture_told leaves as they are.
STAND_INS["geo_bare_grids_geotiff_keys"] = ("no_window", "early_exit_0")
STAND_INS["geo_bare_grids_geojp2_keys"] = ("no_window", "early_exit_0")
STAND_INS["geo_bare_grids_saved"] = ("early_exit_0",)
STAND_INS["geo_bare_grids_saved_other_forms"] = ("early_exit_0",)
STAND_INS["geo_bare_grids_folders_refused_view"] = ("no_window", "early_exit_0")
STAND_INS["geo_bare_grids_folders_refused_peers"] = ("no_window", "early_exit_0")
STAND_INS["view_readout_bare_grid"] = ("frozen_window", "no_window", "readout_1px_off")
