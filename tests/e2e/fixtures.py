"""What the cases open: images made with the project's test encoder and GDAL, pages that embed
the control, the user's stored settings, and servers on the loopback interface."""

import os
import re
import subprocess
import time

from screen import Picture

# This folder, which holds the helper servers and proxies the cases start.
_HERE = os.path.dirname(os.path.abspath(__file__))

CLASS_ID = "2B033ED4-0D43-4CD2-8958-8897DF39B90B"

# The per-user settings as Coordinate Options and Image Server Options store them (the user
# hive under $XDG_CONFIG_HOME/tellura). Unit codes: 1 image pixels, 3 meters.
SETTINGS_KEY = "Software\\Parvix\\Tellura"
READOUT_ALL_METERS = {"MeasureLatLon": 1, "MeasureMGRS": 1, "MeasureNative": 1,
                      "MeasurePixel": 1, "MeasureDisplayUnits": 3, "MeasureGeoUnits": 3}
NATIVE_READOUT = {"MeasureNative": 1}


class Fixtures:
    def __init__(self, build_dir, source_dir, desktop):
        self.build = build_dir
        self.source = source_dir
        self.desktop = desktop
        self.dir = os.path.join(desktop.home, "data")
        os.makedirs(self.dir, exist_ok=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        """A file of these bytes among the fixtures; its path."""
        path = self.path(name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def sample(self, name):
        return os.path.join(self.source, "samples", name)

    def tool(self, name):
        return os.path.join(self.build, "tools", name)

    def _run(self, argv):
        done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)}: {done.stderr.strip()}")
        return done.stdout

    def gdal_reading(self, image, name):
        """GDAL's reading of an image file, the independent reference of what it shows: the
        picture, and the binary PPM it is kept in among the case's data as NAME.ppm (which the
        encoders read)."""
        ppm = self.path(name + ".ppm")
        self._run(["gdal_translate", "-q", "-of", "PNM", image, ppm])
        with open(ppm, "rb") as f:
            return Picture.from_ppm(f.read()), ppm

    def lossless_terrain_wx4(self):
        """A WX4 file that wavix-testenc encodes without loss from GDAL's reading of
        samples/terrain.tif (640 x 480), so that what it shows is known without the program.
        (samples/terrain.wx4 is lossless too, but at 160 x 120 a window shows it magnified,
        where the viewer resamples.)"""
        _, ppm = self.gdal_reading(self.sample("terrain.tif"), "terrain")
        out = self.path("terrain.wx4")
        self._run([self.tool("wavix-testenc"), "--wx4", "--input", ppm, "--levels", "3", out])
        return out

    def openjpeg_reading(self, image, name, reduce=0):
        """OpenJPEG's decode of a JPEG 2000 file with `reduce` resolution levels left out (its
        picture at 1 / 2**reduce), the independent reference of what a JPEG 2000 view shows."""
        ppm = self.path(name + ".ppm")
        self._run(["opj_decompress", "-quiet", "-i", image, "-o", ppm, "-r", str(reduce)])
        with open(ppm, "rb") as f:
            return Picture.from_ppm(f.read())

    def generated_wx4(self, name, password=None):
        """A WX4 image of a generated picture, whose finest level's detail `password` locks if
        given; the same picture every time, so an unlocked twin shows what the locked one
        hides. The cases' windows fit it at full size, which needs the locked detail; at half
        size it shows without the password all the same."""
        out = self.path(name)
        lock = ["--lock", password, "--scale-lock", "0,3"] if password else []
        self._run([self.tool("wavix-testenc"), "--wx4", "--generate", "384x288x3:7", "--levels",
                   "3", *lock, out])
        return out

    def geographic_tiff(self, name, west, north, pixel_degrees, size=(640, 480)):
        """A GeoTIFF in EPSG:4326 of the bundled sample's picture, its top-left corner at
        (west, north) and square pixels `pixel_degrees` wide."""
        out = self.path(name)
        east = west + size[0] * pixel_degrees
        south = north - size[1] * pixel_degrees
        self._run(["gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", repr(west),
                   repr(north), repr(east), repr(south), "-co", "TILED=NO",
                   self.sample("terrain.tif"), out])
        return out

    def page(self, name, body):
        out = self.path(name)
        with open(out, "w") as f:
            f.write(f"<!DOCTYPE html>\n<html><head><title>{name}</title></head>\n<body>\n{body}\n"
                    "</body></html>\n")
        return out

    def object_page(self, source, name="object.html", width=640, height=480):
        return self.page(name, f'<object classid="CLSID:{CLASS_ID}" width="{width}" '
                         f'height="{height}">\n  <param name="src" value="{source}">\n</object>')

    def embed_page(self, source, name="embed.html", width=640, height=480):
        return self.page(name, f'<embed src="{source}" type="image/x-wavix-image" '
                         f'width="{width}" height="{height}">')

    def store_settings(self, values):
        """Writes the user's settings as the program stores them."""
        folder = os.path.join(self.desktop.user_env()["XDG_CONFIG_HOME"], "tellura")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        lines = []
        names = SETTINGS_KEY.split("\\")
        for depth in range(1, len(names) + 1):
            lines.append("[" + "\\".join(names[:depth]) + "]")
        for name in sorted(values, key=str.lower):
            value = values[name]
            shown = f"dword:{value:08x}" if isinstance(value, int) else f'"{value}"'
            lines.append(f'"{name}"={shown}')
        with open(os.path.join(folder, "user.reg"), "w") as f:
            f.write("\n".join(lines) + "\n")


def generated_samples(width, height, bands, lo, hi, seed=1):
    """The picture the project's test encoders are given for a generated image (wavix-testenc's
    --generate WxHxB[:SEED], the test server's), spread over lo..hi, made here as
    tools/testenc/SourceImages.cpp makes it: ramps, a disc, fine stripes and seeded noise. Its
    bands, each a list of samples row after row; independent of the encoders and the programs
    that decode what they write."""
    mask = 0xFFFFFFFF
    state = (seed * 2654435761 + 12345) & mask
    span = float(hi) - float(lo)
    out = []
    for band in range(bands):
        samples = []
        for y in range(height):
            fy = y / height
            for x in range(width):
                state ^= (state << 13) & mask
                state ^= state >> 17
                state ^= (state << 5) & mask
                fx = x / width
                dx = fx - 0.4 - 0.1 * band
                dy = fy - 0.5
                v = 0.45 * (fx if band % 2 == 0 else 1.0 - fx) + 0.25 * fy
                if dx * dx + dy * dy < 0.06:
                    v += 0.2
                if (x // 2 + band) % 7 == 0:
                    v += 0.05
                v += 0.05 * (state % 1000) / 1000.0
                samples.append(int(float(lo) + min(max(v, 0.0), 1.0) * span))
        out.append(samples)
    return out


def first_line(started, seconds=20):
    """The first line a server prints (its URL)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        text = started.stdout()
        if "\n" in text:
            return text.split("\n", 1)[0].strip()
        if started.popen.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError(f"{started.name} printed no URL: {started.stderr().strip()}")


def start_test_server(desktop, fixtures, *options):
    """The project's image server; returns its URL (http://127.0.0.1:PORT/getimage)."""
    server = desktop.processes.start("wavix-testserver",
                                     [fixtures.tool("wavix-testserver"), *options],
                                     env=desktop.user_env())
    return first_line(server)


def start_helper(desktop, script, *args, name=None):
    """One of the helper servers and proxies beside this file, SCRIPT.py, started as `name` (the
    script's by default) with `args`: the first line it prints (its base URL), and its process."""
    server = desktop.processes.start(
        name or script, ["/usr/bin/python3", "-B", os.path.join(_HERE, script + ".py"), *args],
        env=desktop.user_env())
    return first_line(server), server


def start_jpip_proxy(desktop, jpip_url, script, *options, name=None):
    """A helper proxy, SCRIPT.py, in front of the JPIP server of `jpip_url`, given the server's
    base URL and `options` (None among them stands for the image's path on the server): the
    image's URL through the proxy, and the proxy's process."""
    m = re.match(r"jpip://([^/]+)(/.*)$", jpip_url)
    base, proxy = start_helper(desktop, script, "http://" + m.group(1),
                               *[m.group(2) if o is None else o for o in options], name=name)
    return re.sub(r"^http:", "jpip:", base) + m.group(2), proxy


def start_file_server(desktop, folder):
    """A plain HTTP server of `folder` on the loopback interface; returns its base URL."""
    server = desktop.processes.start(
        "http.server", ["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1",
                        "--directory", folder, "0"], env=desktop.user_env())
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        m = re.search(r"port (\d+)", server.stdout())
        if m:
            return f"http://127.0.0.1:{m.group(1)}"
        time.sleep(0.05)
    raise RuntimeError("the file server did not start: " + server.stderr())
