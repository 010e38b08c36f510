"""The status bar's read-out after real pointer moves, as a screen reader reads it, against
PROJ (cs2cs), GeographicLib (GeoConvert, GeodSolve) and GDAL's reading of the image. The view is
asked for at 1:1 (--view), so the image pixel under the pointer is known without the program:
the pixel the read-out names, and the positions it gives, are checked against that pixel."""

import itertools
import json
import re
import subprocess
import time

import geo_peers
import screen_reader
import steps
from fixtures import READOUT_ALL_METERS
from programs import Window

ARCSECOND = 1 / 3600
# Points of the picture area the pointer visits, from its centre.
OFFSETS = [(0, 0), (-137, -91), (181, 64)]
# A view at 1:1 of the 640 x 480 images these cases open (the sample's picture), as --view takes
# it, and the image pixel at the picture area's centre: with the area's sizes even, each screen
# pixel shows one image pixel whole (the view e2e.view_snapshot_with_view checks against GDAL),
# the one at the centre plus the screen pixel's offset from the centre.
VIEW = "0.4,0.45,1"
VIEW_CENTRE = (256, 216)


class Readout:
    """tellura-view on an image, with every read-out pane chosen (Coordinate Options as the
    user left them), and the pointer moved by XTest."""

    def __init__(self, case, image):
        case.fixtures.store_settings(READOUT_ALL_METERS)
        self.case = case
        self.image = image
        self.started, self.title = steps.start_program(case, "view", image, "--view", VIEW)
        self.window = steps.wait_window(case, self.started, self.title)
        case.require(self.window, f"the window of {image} shows", sees="window")
        area = steps.picture_area(case, self.window)
        case.require(area, "the screen reader sees the picture area", sees="answers")
        wx, wy, _, _ = self.window.geometry()
        x, y, w, h = area
        case.require(w % 2 == 0 and h % 2 == 0, "the picture area's sizes are even",
                     repr(area), sees="window")
        self.centre = (wx + x + w // 2, wy + y + h // 2)

    def pixel_under(self, offset):
        """The image pixel the screen pixel at `offset` from the centre shows."""
        return VIEW_CENTRE[0] + offset[0], VIEW_CENTRE[1] + offset[1]

    def point(self, offset):
        return self.centre[0] + offset[0], self.centre[1] + offset[1]

    def move_and_read(self, offset, wanted=("Lat/Long", "MGRS", "Native", "Pixels"),
                      enter=True):
        """The panes with the pointer at `offset` from the picture's centre."""
        return steps.read_out_at(self.case, self.started.pid, self.title, self.point(offset),
                                 wanted, enter)


def _pixel_box(image, panes):
    """The image rectangle of the pixel the read-out names."""
    px, py = geo_peers.parse_numbers("Pixels", panes.get("Pixels", "")) or (None, None)
    if px is None:
        return None
    return _corners(image, (px, py))


def _corners(image, pixel):
    """The map positions of the corners of an image pixel, by GDAL's georeferencing."""
    return [geo_peers.pixel_to_map(image, pixel[0] + dx, pixel[1] + dy) for dx, dy in
            itertools.product((0, 1), repeat=2)]


def _names_pixel_under(case, view, offset, panes, where):
    """The Pixels pane names the image pixel under the pointer."""
    shown = geo_peers.parse_numbers("Pixels", panes.get("Pixels", ""))
    under = view.pixel_under(offset)
    return case.check(shown and tuple(int(v) for v in shown) == under,
                      f"{where}: the Pixels pane names the pixel under the pointer, {under}",
                      repr(panes), sees="answers")


def readout_utm(case):
    """samples/terrain.tif, UTM 33N: Native gives the map position to the millimetre; the
    latitude/longitude must be cs2cs's within 0.01" and the MGRS GeoConvert's, and each pane
    shows whole in the window the cases open (800 pixels wide). Then zoomed out
    (Zoom Out from the context menu, a click), the image pixel read out still holds the
    position."""
    view = Readout(case, case.fixtures.sample("terrain.tif"))
    _check_utm(case, view)
    _panes_inside_window(case, view)
    _panes_whole(case, view)
    case.require(steps.choose_from_context_menu(case, view.started.pid, view.centre,
                                                "^Zoom Out$"),
                 "the context menu's Zoom Out item shows to the screen reader", sees="answers")
    case.screen.click(*view.centre)
    for offset in OFFSETS[1:]:
        panes = view.move_and_read(offset, wanted=("Native", "Pixels"))
        native = geo_peers.parse_numbers("Native", panes.get("Native", ""))
        corners = _pixel_box(view.image, panes)
        case.check(native and corners and _inside(native, corners),
                   f"zoomed out, pointer at {offset}: the Native position lies in the image "
                   "pixel shown", f"{panes}", sees="answers")


def _inside(point, corners):
    xs, ys = [c[0] for c in corners], [c[1] for c in corners]
    return (min(xs) - 1e-3 <= point[0] <= max(xs) + 1e-3 and
            min(ys) - 1e-3 <= point[1] <= max(ys) + 1e-3)


def _check_utm(case, view):
    for index, offset in enumerate(OFFSETS):
        # The first read is the window's first pointer motion.
        panes = view.move_and_read(offset, enter=index > 0)
        where = f"pointer at {offset} from the centre"
        native = geo_peers.parse_numbers("Native", panes.get("Native", ""))
        if not case.check(native, f"{where}: the Native pane shows the map position",
                          repr(panes), sees="answers"):
            continue
        _names_pixel_under(case, view, offset, panes, where)
        corners = _corners(view.image, view.pixel_under(offset))
        case.check(_inside(native, corners),
                   f"{where}: the Native position lies in the pixel under the pointer (GDAL's "
                   "georeferencing)", f"{native} not in {corners}", sees="answers")
        # The references below start from the position the program gave: a tool that refuses
        # it tells of the program's wrong value.
        expected, refused = geo_peers.of_shown(
            lambda: geo_peers.to_lat_long("EPSG:32633", *native))
        shown = geo_peers.parse_lat_long(panes.get("Lat/Long", ""))
        case.check(expected and shown and all(abs(a - b) <= 0.01 * ARCSECOND for a, b in
                                              zip(shown, expected)),
                   f"{where}: Lat/Long is within 0.01\" of cs2cs",
                   f"shown {panes.get('Lat/Long')!r}, cs2cs {expected or refused}",
                   sees="answers")
        grid = _grid(panes)
        digits = geo_peers.mgrs_digits(grid)
        # The Native pane gives the position to the millimetre: GeoConvert names the square of
        # each position within that.
        references, refused = geo_peers.of_shown(
            lambda: {geo_peers.mgrs_of_utm("33n", native[0] + dx, native[1] + dy, digits)
                     for dx, dy in itertools.product((-5e-4, 5e-4), repeat=2)}
            if digits else set())
        case.check(references and grid in references, f"{where}: MGRS equals GeoConvert's",
                   f"shown {panes.get('MGRS')!r}, GeoConvert {sorted(references or ()) or refused}",
                   sees="answers")


def readout_geographic(case):
    """A GeoTIFF in EPSG:4326 south and west of Greenwich, whose pixels are a few millimetres
    wide: the pixel the read-out names pins the position well inside 0.01"."""
    pixel = 1e-6
    image = case.fixtures.geographic_tiff("geographic.tif", -70.65, -33.44, pixel)
    view = Readout(case, image)
    for index, offset in enumerate(OFFSETS):
        panes = view.move_and_read(offset, wanted=("Lat/Long", "MGRS", "Pixels"),
                                   enter=index > 0)
        where = f"pointer at {offset} from the centre"
        _names_pixel_under(case, view, offset, panes, where)
        corners = _corners(image, view.pixel_under(offset))
        longitude = sum(c[0] for c in corners) / 4
        latitude = sum(c[1] for c in corners) / 4
        # EPSG:4326 takes latitude first.
        expected = geo_peers.to_lat_long("EPSG:4326", latitude, longitude)
        shown = geo_peers.parse_lat_long(panes.get("Lat/Long", ""))
        # Half a pixel of where in the pixel the pointer was, and the 0.01" of the text.
        slack = 0.01 * ARCSECOND + pixel / 2
        case.check(shown and all(abs(a - b) <= slack for a, b in zip(shown, expected)),
                   f"{where}: Lat/Long is within 0.01\" of cs2cs at the pixel under the pointer",
                   f"shown {panes.get('Lat/Long')!r}, cs2cs {expected}", sees="answers")
        grid = _grid(panes)
        digits = geo_peers.mgrs_digits(grid)
        # Where a grid line crosses the pixel, GeoConvert names either side.
        references = {geo_peers.mgrs(lat, lon, digits) for lon, lat in corners} \
            if digits else set()
        case.check(grid in references, f"{where}: MGRS equals GeoConvert's at the pixel under "
                   "the pointer", f"shown {panes.get('MGRS')!r}, GeoConvert {sorted(references)}",
                   sees="answers")


def _measured_geographic(case):
    # Pixels of about 55 m by 111 m: the polyline is tens of kilometres long, where a length
    # taken on the grid of degrees is kilometres off.
    return case.fixtures.geographic_tiff("measure.tif", 10.25, 60.5, 1e-3), "EPSG:4326"


def _measured_projected(case):
    # UTM 33N: over kilometres the grid's scale makes a grid length metres off the geodesic.
    return case.fixtures.sample("terrain.tif"), "EPSG:32633"


def _from_lat_long(panes, crs):
    return geo_peers.parse_lat_long(panes.get("Lat/Long", ""))


# The images a polyline is measured on; the pane that places each point clicked, and how far
# from the point its text may be, in metres: half its last digit (0.005" of latitude at most).
# Both read Lat/Long: once a length is measured it comes before the positions, and a window the
# size of the projected sample leaves no room for its Native pane. On that image a grid length
# is metres off over the polyline, far beyond the slack.
MEASURED = {"geographic": (_measured_geographic, "Lat/Long", _from_lat_long, 0.16),
            "projected": (_measured_projected, "Lat/Long", _from_lat_long, 0.16)}
# Points of the polyline, from the picture's centre.
POLYLINE = [(-250, -180), (40, 150), (260, -60)]


def measure(case, kind):
    """A polyline measured in measure mode (chosen from the context menu): its length is the
    geodesic length on the ellipsoid that GeodSolve gives between the points clicked, as the
    read-out places them. The polyline is kilometres long, so a length on the image's grid is
    metres off, far more than the read-out's last digit."""
    make, pane, position_of, per_point = MEASURED[kind]
    image, crs = make(case)
    view = Readout(case, image)
    case.require(steps.choose_from_context_menu(case, view.started.pid, view.centre,
                                                "^Measure$"),
                 "the context menu's Measure item shows to the screen reader", sees="answers")
    points = []
    for offset in POLYLINE:
        panes = view.move_and_read(offset, wanted=(pane,))
        position = position_of(panes, crs)
        case.require(position, f"the {pane} pane gives the position at {offset}", repr(panes),
                     sees="answers")
        box = _lat_long_box(image, crs, view.pixel_under(offset))
        slack = 0.005 * ARCSECOND
        case.check(all(min(c[i] for c in box) - slack <= position[i] <=
                       max(c[i] for c in box) + slack for i in (0, 1)),
                   f"the {pane} pane at {offset} gives a position in the pixel under the "
                   "pointer (GDAL's georeferencing, cs2cs)", f"{position} not in {box}",
                   sees="answers")
        points.append(position)
        case.screen.click(*view.point(offset))
    # The pointer rests on the last point, which it leaves and comes back to (a motion the
    # length pane follows): the pane shows the whole polyline. Until the program takes those
    # motions it still shows the length it showed before the last click, without the last
    # segment: the length read is the first that differs from that.
    before = panes.get("Measured")
    last = POLYLINE[-1]
    case.screen.move(*view.point((last[0] + 1, last[1])))
    case.screen.move(*view.point(last))
    panes = steps.panes(screen_reader.wait_texts(
        view.started.pid, view.title, case.desktop.tool_env(),
        lambda t: steps.panes(t).get("Measured") != before and
        geo_peers.parse_length(steps.panes(t).get("Measured", "")) is not None,
        seconds=20))
    shown = geo_peers.parse_length(panes.get("Measured", ""))
    expected = geo_peers.geodesic_length(points)
    # Each segment's two ends, and the length's own last digit.
    slack = 2 * (len(POLYLINE) - 1) * per_point + 0.001
    case.check(shown and shown[1] == "meters" and abs(shown[0] - expected) <= slack,
               f"the measured length is GeodSolve's within {slack:.3f} m",
               f"shown {panes.get('Measured')!r}, GeodSolve {expected:.4f} m")


def _lat_long_box(image, crs, pixel):
    """The (latitude, longitude) of the corners of an image pixel, by GDAL and cs2cs."""
    # EPSG:4326 takes latitude first.
    return [geo_peers.to_lat_long(crs, *((y, x) if crs == "EPSG:4326" else (x, y)))
            for x, y in _corners(image, pixel)]


def _grid(panes):
    """The reference of the MGRS pane ("MGRS 33TWM0240098200")."""
    words = panes.get("MGRS", "").split()
    return words[-1] if len(words) > 1 else ""


def _panes_whole(case, view):
    """Each position pane shows its whole text. The screen reader reads a text cut short
    whole, but places the characters cut into its ellipsis, a couple of pixels each, where a
    letter or digit takes five or more: the last characters of a cut pane are far narrower
    than its first."""
    node = screen_reader.window(view.started.pid, view.title, case.desktop.tool_env(),
                                chars=True)
    cut = []
    for n in node.walk() if node else ():
        found = steps.panes([n.text or ""]) if n.role == "label" and n.showing else {}
        if found and "Measured" not in found and len(n.chars) >= 10:
            first = sum(w for _, w in n.chars[:5])
            last = sum(w for _, w in n.chars[-5:])
            if last * 2 < first:
                cut.append(n.text)
    case.check(node and not cut, "the status bar shows each position pane whole",
               f"cut short: {cut}", sees="window")


def _panes_inside_window(case, view):
    """The status bar's panes, as the screen reader places them, lie inside the window and
    side by side."""
    node = screen_reader.window(view.started.pid, view.title, case.desktop.tool_env())
    wx, wy, ww, wh = view.window.geometry()
    panes = sorted((n.extents for n in node.walk() if n.role == "label" and n.showing and
                    steps.panes([n.text or n.name])), key=lambda e: e[0])
    inside = all(wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh
                 for x, y, w, h in panes)
    apart = all(a[0] + a[2] <= b[0] for a, b in zip(panes, panes[1:]))
    case.check(panes and inside and apart,
               "the status bar's panes lie inside the window, side by side",
               f"window {(wx, wy, ww, wh)}, panes {panes}", sees="window")


# A preview that shows the picture has more colours than this; a blank one, or one with a stray
# line in it, has a few.
PREVIEW_COLOURS = 16


# Where samples/terrain.wx4 says its first pixel's centre lies: wavix-testenc's --geo (README).
WX4_ENCODED_AT = (502400.0, 5198200.0)


def _gdalinfo(case, sample):
    """What gdalinfo reads of the image a sample holds: terrain.tif itself; for terrain.wx4, the
    window of terrain.tif it was encoded from (README), as GDAL cuts it out with its place."""
    path = case.fixtures.sample("terrain.tif")
    if sample == "terrain.wx4":
        window = case.fixtures.path("terrain-window.tif")
        subprocess.run(["gdal_translate", "-q", "-srcwin", "240", "180", "160", "120", path,
                        window], check=True, timeout=60)
        path = window
    done = subprocess.run(["gdalinfo", "-json", path], capture_output=True, text=True,
                          check=True, timeout=60)
    return json.loads(done.stdout)


def _colour_space(bands):
    """The colour space a person reads of bands gdalinfo interprets so."""
    kinds = [band["colorInterpretation"] for band in bands]
    name = "RGB" if "Red" in kinds else "Palette" if "Palette" in kinds else "Grayscale"
    return name + (" Alpha" if "Alpha" in kinds else "")


def _sheet_fields(sheet):
    """The fields of the page Image Properties shows, as a person reads them: each label's text
    with the text on its right on the same line; a label standing alone (Color Space), with the
    text below it."""
    nodes = [n for n in sheet.walk() if n.showing and n.role in ("label", "text")]

    def shown(node):
        return (node.text if node.text is not None else node.name or "").strip()

    fields = {}
    for label in nodes:
        x, y, w, h = label.extents
        if label.role != "label" or not shown(label) or w <= 0 or h <= 0:
            continue
        right = [n for n in nodes if n.extents[0] >= x + w and
                 abs(n.extents[1] + n.extents[3] / 2 - (y + h / 2)) < h / 2]
        below = [n for n in nodes
                 if abs(n.extents[0] - x) <= 4 and y + h <= n.extents[1] < y + 3 * h]
        if shown(label).endswith(":") and right:
            fields[shown(label)] = shown(min(right, key=lambda n: n.extents[0]))
        elif below and not right and re.fullmatch(r"[A-Za-z ]+", shown(label)):
            fields[shown(label)] = shown(min(below, key=lambda n: n.extents[1]))
    return fields


def _read_page(case, started, tab, wanted):
    """The fields of Image Properties' page `tab` once it shows every label of `wanted`: its tab
    is clicked where the screen reader places it (the first page shows as the dialog opens)."""
    env = case.desktop.tool_env()
    deadline = time.monotonic() + 20
    clicked = tab is None
    fields = {}
    while time.monotonic() < deadline and not screen_reader.hung(started.pid):
        sheet = screen_reader.window(started.pid, "^Image Properties$", env, seconds=5)
        if sheet is None:
            break
        if not clicked:
            found = sheet.find(role="page tab", name=f"^{tab}$")
            if found is not None:
                case.screen.click(*found.centre())
                clicked = True
        fields = _sheet_fields(sheet)
        if clicked and all(key in fields for key in wanted):
            break
        time.sleep(0.3)
    return fields


def _near(text, value):
    try:
        return abs(float(text) - value) <= 1e-6 * max(1.0, abs(value))
    except ValueError:
        return False


def _check_values(case, started, sample):
    """What Image Properties tells of the image, as the screen reader reads it: its size, bands
    and colour space, and on the Geo Info page its place and pixel size, as gdalinfo reads the
    same image."""
    info = _gdalinfo(case, sample)
    width, height = info["size"]
    told = _read_page(case, started, None, ("Image Size:", "Number of Bands:", "Color Space"))
    case.check(told.get("Image Size:") == f"{width} x {height}",
               f"Image Properties gives the image's size as gdalinfo reads it, {width} x {height}",
               repr(told), sees="told")
    case.check(told.get("Number of Bands:") == str(len(info["bands"])),
               f"Image Properties gives the {len(info['bands'])} bands gdalinfo reads",
               repr(told), sees="told")
    expected = _colour_space(info["bands"])
    case.check(told.get("Color Space") == expected,
               f"Image Properties gives the colour space {expected}", repr(told), sees="told")
    # The upper left is the first pixel's centre, as a world file gives it; gdalinfo gives its
    # outer corner. The bundled WX4 was given its first pixel's centre when it was encoded
    # (README), half a pixel off the window's.
    t = info["geoTransform"]
    left, top = WX4_ENCODED_AT if sample == "terrain.wx4" else (t[0] + t[1] / 2,
                                                               t[3] + t[5] / 2)
    geo = {"Upper Left X:": left, "Upper Left Y:": top, "Width:": width * t[1],
           "Height:": height * t[5], "X Resolution:": t[1], "Y Resolution:": t[5]}
    told = _read_page(case, started, "Geo Info", geo)
    wrong = {key: told.get(key) for key, value in geo.items()
             if not _near(told.get(key, ""), value)}
    case.check(not wrong, "Geo Info gives the image's place and size on the map as gdalinfo "
               f"reads them, {geo}", f"shown {told}", sees="told")


def image_properties(case, sample):
    """Image Properties, chosen from the context menu, names where the image came from, tells
    what gdalinfo reads of the image, and its preview shows the picture."""
    image = case.fixtures.sample(sample)
    started, title = steps.start_program(case, "view", image)
    window = steps.wait_window(case, started, title)
    case.require(window, f"the window of {sample} shows", sees="window")
    x, y, w, h = window.geometry()
    case.require(steps.choose_from_context_menu(case, started.pid, (x + w // 2, y + h // 2),
                                                "^Image Properties"),
                 "the context menu's Image Properties item shows to the screen reader",
                 sees="answers")
    sheet = screen_reader.window(started.pid, "^Image Properties$", case.desktop.tool_env())
    case.require(sheet, "the Image Properties window shows", sees="window")
    texts = sheet.texts()
    case.check(any(sample in t for t in texts),
               f"Image Properties gives the Location of {sample}", repr(texts), sees="told")
    preview = sheet.find(role="drawing area")
    case.require(preview, "the screen reader sees the Image Properties' preview", sees="window")
    shown = Window(case.screen, started, "^Image Properties$", seconds=10)
    case.require(shown, "the Image Properties window is on the screen", sees="window")
    sx, sy, _, _ = shown.geometry()
    px, py, pw, ph = preview.extents
    picture = shown.settled_shot("image-properties").crop((px - sx, py - sy, pw, ph))
    colours = picture.colours()
    case.check(colours > PREVIEW_COLOURS, "Image Properties' preview shows the picture",
               f"{colours} colours", sees="picture")
    _check_values(case, started, sample)


CASES = {
    "view_image_properties_tif": lambda c: image_properties(c, "terrain.tif"),
    "view_image_properties_wx4": lambda c: image_properties(c, "terrain.wx4"),
    "view_readout_utm": readout_utm,
    "view_readout_geographic": readout_geographic,
    "view_measure_geographic": lambda c: measure(c, "geographic"),
    "view_measure_projected": lambda c: measure(c, "projected"),
}

# The read-out follows the pointer, and the windows answer; the read-out names what lies under
# the pointer.
STAND_INS = {name: ("frozen_window", "no_window") for name in CASES}
STAND_INS.update({name: STAND_INS[name] + ("readout_1px_off",) for name in CASES
                  if name.startswith(("view_readout_", "view_measure_"))})
# The preview shows the picture.
STAND_INS.update({name: ("black_window", "frozen_window", "no_window") for name in CASES
                  if name.startswith("view_image_properties_")})
