"""Where the programs put things on the ground: Save As below 1:1 against GDAL's reading of the
file written, with the window's read-out and picture at the same magnifications."""

import math
import os
import time

import geo_peers
import screen_reader
import steps
from cases_readout import Readout
from fixtures import NATIVE_READOUT

UTM_33N = "EPSG:32633"
# The phase picture's corner on the UTM grid, and its size in 1 m pixels.
PHASE_CORNER = (500000, 5208000)
PHASE_SIZE = (2048, 1536)


def phase_at(x, y):
    """The phase picture's pixel (x, y): red x mod 16, green y mod 16, and a blue that numbers
    the 16 x 16 block, so that a sample names the pixel it came from."""
    return x % 16, y % 16, (x // 16 + 7 * (y // 16)) % 256


def _phase_picture(case):
    """The phase picture as a GeoTIFF on the UTM 33N grid, 1 m pixels, made by GDAL from a
    PPM."""
    width, height = PHASE_SIZE
    red = bytes(x % 16 for x in range(width))
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        row[0::3] = red
        row[1::3] = bytes([y % 16]) * width
        row[2::3] = bytes(phase_at(x, y)[2] for x in range(0, width))
        rows.append(bytes(row))
    ppm = case.fixtures.path("phase.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows))
    left, top = PHASE_CORNER
    tif = case.fixtures.path("phase.tif")
    case.fixtures._run(["gdal_translate", "-q", "-a_srs", UTM_33N, "-a_ullr", str(left),
                        str(top), str(left + width), str(top - height), "-co", "TILED=NO", ppm,
                        tif])
    return tif


def _gdal_reading(case, path):
    """GDAL's reading of a saved file: its geotransform and its pixels."""
    picture, _ = case.fixtures.gdal_reading(path, os.path.basename(path))
    return geo_peers.geotransform(path), picture


def _misplaced(transform, picture):
    """The saved pixels that do not hold the phase picture's pixel under their stated centre:
    (count, the first as text)."""
    x0, dx, _, y0, _, dy = transform
    left, top = PHASE_CORNER
    wrong = 0
    first = ""
    for r in range(picture.height):
        for c in range(picture.width):
            x = x0 + (c + 0.5) * dx - left
            y = top - (y0 + (r + 0.5) * dy)
            want = phase_at(math.floor(x), math.floor(y))
            at = (r * picture.width + c) * 3
            have = tuple(picture.rgb[at:at + 3])
            if have != want:
                wrong += 1
                first = first or (f"pixel {c},{r} centred on image {x:.2f},{y:.2f} holds "
                                  f"{have}, the image there {want}")
    return wrong, first


def save_as_reduced(case):
    """tellura-view --headless --save-as of the phase picture at 1/4 and 1/16, as a GeoTIFF and
    as a PNG with a world file: GDAL's reading of each file puts every pixel's centre on the
    pixel of the picture it holds. Then the window on the same picture, fitted (1/4) and zoomed
    out twice with the keypad's minus (1/16): under the pointer the read-out names the very
    centre GDAL gives a pixel of the saved file, and the screen shows what that pixel holds."""
    tif = _phase_picture(case)
    saved = {}
    for magnification in ("0.25", "0.0625"):
        for name in ("view.tif", "view.png"):
            what = f"{name} at {magnification}"
            out = case.fixtures.path(f"{magnification}-{name}")
            code, _, err = case.programs.run(
                [case.programs.view_path, tif, "--headless", "--save-as", out, "--view",
                 f"0.5,0.5,{magnification}", "--size", "300x240"], display=False)
            if not case.check(code == 0 and os.path.exists(out), f"{what}: Save As writes it",
                              f"exit {code}: {err.strip()}", sees=("exit", "picture")):
                continue
            transform, picture = _gdal_reading(case, out)
            size = 1 / float(magnification)
            case.check(transform[1] == size and transform[5] == -size,
                       f"{what}: GDAL reads {size:g} m pixels", repr(transform), sees="picture")
            wrong, first = _misplaced(transform, picture)
            case.check(wrong == 0, f"{what}: every pixel holds the picture at its centre",
                       f"{wrong} of {picture.width * picture.height} do not; {first}",
                       sees="picture")
            saved[magnification] = (transform, picture)
    case.require(len(saved) == 2, "the GeoTIFFs saved at 1/4 and 1/16 are there to compare the "
                 "window with")
    case.fixtures.store_settings(NATIVE_READOUT)
    started, title = steps.start_program(case, "view", tif)
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of the phase picture shows", sees="window")
    areas = steps.drawing_areas(case, window)
    wx, wy, ww, wh = window.geometry()
    parts = [a for a in areas if (a[2], a[3]) != (ww, wh)]
    case.require(parts, "the screen reader sees the picture area", repr(areas), sees="answers")
    x, y, w, h = parts[0]
    centre = (wx + x + w // 2, wy + y + h // 2)
    # Fitted, the picture takes the largest power of two that fits: 1/4 in this window.
    shot = _shown(window, "fitted", centre, None)
    _window_matches_saved(case, window, started.pid, title, centre, shot, "fitted, 1/4",
                          saved["0.25"], [(0, 0), (-97, -61), (83, 70)])
    # Each key's picture is waited for before the next key: after both keys, the picture at
    # 1/8 of a program yet to take the second would differ from the fitted one too.
    case.screen.key("KP_Subtract")
    shot = _shown(window, "zoomed-out-once", centre, shot)
    case.screen.key("KP_Subtract")
    shot = _shown(window, "zoomed-out", centre, shot)
    _window_matches_saved(case, window, started.pid, title, centre, shot,
                          "zoomed out twice, 1/16", saved["0.0625"],
                          [(0, 0), (-41, -30), (37, 25), (-55, 40)])


def _shown(window, name, centre, before, seconds=30):
    """The window's picture once it shows the picture at its centre (not the black background)
    and, when `before` is given, once it changed from that: the picture at rest before the
    last key, which a settled shot of a program under load that has yet to take the key
    still shows."""
    wx, wy, _, _ = window.geometry()
    deadline = time.monotonic() + seconds
    while True:
        shot = window.settled_shot(name)
        at = ((centre[1] - wy) * shot.width + centre[0] - wx) * 3
        drawn = shot.rgb[at:at + 3] != b"\0\0\0"
        if (drawn and (before is None or shot.rgb != before.rgb)) or \
                time.monotonic() >= deadline:
            return shot
        time.sleep(0.2)


def _window_matches_saved(case, window, owner, title, centre, shot, when, saved, offsets):
    """At each offset from the picture area's centre the Native pane names the centre of a
    pixel of the saved file, the one whose colour the screen shows there."""
    transform, picture = saved
    x0, dx, _, y0, _, dy = transform
    wx, wy, _, _ = window.geometry()
    for offset in offsets:
        where = f"{when}, pointer at {offset}"
        point = (centre[0] + offset[0], centre[1] + offset[1])
        panes = steps.read_out_at(case, owner, title, point, ("Native",))
        native = geo_peers.parse_numbers("Native", panes.get("Native", ""))
        if not case.check(native, f"{where}: the Native pane names a position", repr(panes),
                          sees="answers"):
            continue
        column = (native[0] - x0) / dx - 0.5
        row = (native[1] - y0) / dy - 0.5
        c, r = round(column), round(row)
        if not case.check(abs(column - c) < 1e-3 and abs(row - r) < 1e-3 and
                          0 <= c < picture.width and 0 <= r < picture.height,
                          f"{where}: the read-out is the centre of a saved pixel",
                          f"{panes.get('Native')!r} is at column {column:.4f}, row {row:.4f} "
                          "of the saved file"):
            continue
        at = ((point[1] - wy) * shot.width + point[0] - wx) * 3
        screen = tuple(shot.rgb[at:at + 3])
        kept = tuple(picture.rgb[(r * picture.width + c) * 3:(r * picture.width + c + 1) * 3])
        case.check(kept == screen, f"{where}: the screen shows what that saved pixel holds",
                   f"screen {screen}, saved pixel {c},{r} {kept}", sees="picture")


CASES = {
    "view_save_as_reduced": save_as_reduced,
}

# The file, the read-out and the picture on the screen are all checked, the screen to the
# pixel and the sample.
STAND_INS = {"view_save_as_reduced": ("black_window", "no_window", "frozen_window",
                                      "shifted_1px", "swapped_colours")}
