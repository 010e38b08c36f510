"""The independent references of the read-out: PROJ's cs2cs, GeographicLib's GeoConvert and
GeodSolve, and GDAL for an image's georeferencing; and the parsing of the program's texts."""

import json
import re
import subprocess


class Refused(RuntimeError):
    """A reference tool refused its input: when that input is a value the program showed, a
    finding about the program, not an error of the suite."""


def _run(argv, stdin=""):
    done = subprocess.run(argv, input=stdin, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise Refused(f"{argv[0]} failed on {stdin.strip()!r}: {done.stderr.strip()}")
    return done.stdout


def of_shown(compute):
    """(reference, why not) of a reference computed from values the program showed: (None,
    the tool's words) when the tool refuses them, for the case's check to fail on."""
    try:
        return compute(), ""
    except Refused as refused:
        return None, str(refused)


def geotransform(path):
    """GDAL's affine transform of the image: x0, dx, rx, y0, ry, dy."""
    info = json.loads(_run(["gdalinfo", "-json", path]))
    return info["geoTransform"]


def pixel_to_map(path, column, row):
    """The map position of the image position (column, row) (the top-left pixel's corner is
    0,0)."""
    x0, dx, rx, y0, ry, dy = geotransform(path)
    return x0 + column * dx + row * rx, y0 + column * ry + row * dy


def to_lat_long(crs, x, y):
    """(latitude, longitude) in degrees of map position (x, y) in `crs`, by cs2cs."""
    given = f"{x!r} {y!r}\n"
    out = _run(["cs2cs", "-f", "%.12f", crs, "EPSG:4326"], given).split()
    try:
        # EPSG:4326 comes out latitude first.
        return float(out[0]), float(out[1])
    except (IndexError, ValueError):
        # cs2cs tells a position it cannot project by "*" in place of the numbers.
        raise Refused(f"cs2cs gave {' '.join(out)!r} for {given.strip()!r}") from None


def mgrs(latitude, longitude, precision):
    """GeoConvert's MGRS reference of a position, with `precision` digits per coordinate (5 is
    1 m)."""
    return _run(["GeoConvert", "-m", "-p", str(precision - 5)],
                f"{latitude!r} {longitude!r}\n").strip()


def mgrs_of_utm(zone, x, y, precision):
    return _run(["GeoConvert", "-m", "-p", str(precision - 5)], f"{zone} {x!r} {y!r}\n").strip()


def mgrs_digits(reference):
    """Digits per coordinate of an MGRS reference (5 is 1 m), or 0 when it is not one."""
    m = re.fullmatch(r"\d{1,2}[C-X][A-Z]{2}(\d*)", reference)
    return len(m.group(1)) // 2 if m and len(m.group(1)) % 2 == 0 else 0


def geodesic_length(points):
    """The length in metres of a polyline of (latitude, longitude) points on WGS 84, by
    GeodSolve -i."""
    total = 0.0
    for (lat1, lon1), (lat2, lon2) in zip(points, points[1:]):
        out = _run(["GeodSolve", "-i", "-p", "9"], f"{lat1!r} {lon1!r} {lat2!r} {lon2!r}\n")
        total += float(out.split()[2])
    return total


_DMS = r"(\d+)\u00b0(\d+)'([\d.]+)\"([NSEW])"


def parse_lat_long(text):
    """(latitude, longitude) in degrees of a read-out "Lat/Long 46°56'12.34"N 15°1'2.00"E"."""
    m = re.search(r"Lat/Long\s+" + _DMS + r"\s+" + _DMS, text)
    if not m:
        return None
    values = []
    for i in (0, 4):
        d, mi, s, hemi = m.group(1 + i), m.group(2 + i), m.group(3 + i), m.group(4 + i)
        v = int(d) + int(mi) / 60 + float(s) / 3600
        values.append(-v if hemi in "SW" else v)
    return values[0], values[1]


def parse_numbers(prefix, text):
    m = re.search(re.escape(prefix) + r"\s+(-?[\d.]+)\s+(-?[\d.]+)", text)
    return (float(m.group(1)), float(m.group(2))) if m else None


def parse_length(text):
    """(length, unit) of "Measured Length: 12.345 meters"."""
    m = re.search(r"Measured Length:\s+(-?[\d.]+)\s+(\S.*)$", text)
    return (float(m.group(1)), m.group(2).strip()) if m else None
