"""The X side of a case: windows found by title, real input through XTest (xdotool), and
screenshots of what the server shows (ImageMagick's import), compared pixel by pixel."""

import functools
import math
import os
import re
import struct
import subprocess
import time
import zlib

from processes import running


class Screen:
    def __init__(self, desktop):
        self.desktop = desktop
        self.env = desktop.tool_env()
        self._shots = 0

    def _run(self, argv, seconds=20, check=True, text=True):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=text,
                              timeout=seconds)
        if check and done.returncode != 0:
            err = done.stderr if text else done.stderr.decode(errors="replace")
            raise RuntimeError(f"{argv[0]} failed ({done.returncode}): {err.strip()}")
        return done.stdout

    # Windows.
    def find_windows(self, title, pid=None):
        """The visible windows whose title matches the regular expression `title` (matched
        here: xdotool's own --name also matches other properties and ignores anchors)."""
        argv = ["xdotool", "search", "--onlyvisible", "--name", "."]
        if pid is not None:
            argv[2:2] = ["--pid", str(pid)]
        out = self._run(argv, check=False)
        found = []
        for window in (int(w) for w in out.split()):
            name = self._run(["xdotool", "getwindowname", str(window)], check=False)
            if re.search(title, name.rstrip("\n")):
                found.append(window)
        return found

    def wait_window(self, title, seconds=30, pid=None):
        """The id of the visible window whose title matches the regular expression `title`;
        None if none shows within `seconds` (xdotool's own --sync would wait for ever), or as
        soon as process `pid` has ended."""
        deadline = time.monotonic() + seconds
        while True:
            found = self.find_windows(title, pid)
            if found:
                return found[-1]
            if time.monotonic() >= deadline or (pid is not None and not running(pid)):
                return None
            time.sleep(0.1)

    def _of_window(self, argv, window, text=True):
        """What a tool says of `window`; a window that has gone is a finding about the program
        that showed it."""
        try:
            return self._run(argv, seconds=60, text=text)
        except RuntimeError as e:
            raise AssertionError(f"the window {window} is gone: {e}") from None

    def title(self, window):
        return self._of_window(["xdotool", "getwindowname", str(window)], window).rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of the window's own area (without the frame) on the screen."""
        out = self._of_window(["xwininfo", "-id", str(window)], window)
        values = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("w", "Width"), ("h", "Height")):
            values[key] = int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return values["x"], values["y"], values["w"], values["h"]

    def activate(self, window):
        """Whether the window became active. One that does not (its program no longer answers
        the window manager) is no error of the case's: the keys then go elsewhere, and the
        checks that follow see that nothing came of them."""
        try:
            self._run(["xdotool", "windowactivate", "--sync", str(window)], check=False)
            return True
        except subprocess.TimeoutExpired:
            return False

    # Input, as a person gives it: the pointer and keys go where the server sends them.
    def move(self, x, y):
        # --sync waits for the pointer to move, which it does not when it is there already
        # (xdotool then waits out a time-out of its own).
        if self.pointer() != (x, y):
            self._run(["xdotool", "mousemove", "--sync", str(x), str(y)])

    def pointer(self):
        """Where the pointer is, (x, y) on the screen. xdotool also looks up the window under
        the pointer, which may close while it asks (a message being dismissed): that says
        nothing of where the pointer is, so it asks again."""
        for attempt in range(5):
            try:
                out = self._run(["xdotool", "getmouselocation", "--shell"])
                break
            except RuntimeError as e:
                if "BadWindow" not in str(e) or attempt == 4:
                    raise
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def click(self, x, y, button=1, modifiers=()):
        self.move(x, y)
        argv = ["xdotool"]
        for m in modifiers:
            argv += ["keydown", m]
        argv += ["click", str(button)]
        for m in reversed(modifiers):
            argv += ["keyup", m]
        self._run(argv)

    def drag(self, start, end, button=1, steps=10):
        self.move(*start)
        self._run(["xdotool", "mousedown", str(button)])
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.move(x, y)
        self._run(["xdotool", "mouseup", str(button)])

    def key(self, *names):
        self._run(["xdotool", "key", "--delay", "50", *names])

    def type_text(self, text):
        self._run(["xdotool", "type", "--delay", "30", text])

    # Pictures.
    def shot(self, window, name=None):
        """What the window shows now (also kept as a PNG among the case's logs)."""
        self._shots += 1
        data = self._of_window(["import", "-window", str(window), "-depth", "8", "ppm:-"],
                               window, text=False)
        picture = Picture.from_ppm(data)
        picture.save_png(os.path.join(self.desktop.logs,
                                      f"shot-{self._shots:02d}-{name or 'window'}.png"))
        return picture

    def settled_shot(self, window, name=None, seconds=20):
        """A screenshot once two in a row agree: tiles decode on worker threads, so the window
        fills in over a while."""
        deadline = time.monotonic() + seconds
        last = self.shot(window, name)
        while True:
            time.sleep(0.2)
            now = self.shot(window, name)
            if now.rgb == last.rgb or time.monotonic() >= deadline:
                return now
            last = now


@functools.lru_cache(maxsize=8)
def _differing(a, b, width, fuzz_percent):
    """Picture.differing of two RGB buffers of the same size. A window looked at until it shows
    a picture mostly shows the one it showed the time before, so the last few answers are kept;
    an exact comparison counts at C speed, on big integers."""
    if a == b:
        return 0
    if fuzz_percent == 0:
        pixels = len(a) // 3
        xor = (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a),
                                                                                   "little")
        # A pixel differs where any of its three bytes does.
        marks = (int.from_bytes(xor[0::3], "little") | int.from_bytes(xor[1::3], "little") |
                 int.from_bytes(xor[2::3], "little"))
        return pixels - marks.to_bytes(pixels, "little").count(0)
    limit = fuzz_percent * 255 / 100
    stride = width * 3
    count = 0
    for y in range(len(a) // stride):
        row_a = a[y * stride:(y + 1) * stride]
        row_b = b[y * stride:(y + 1) * stride]
        if row_a == row_b:
            continue
        for x in range(0, stride, 3):
            if row_a[x:x + 3] != row_b[x:x + 3] and max(
                    abs(row_a[x] - row_b[x]), abs(row_a[x + 1] - row_b[x + 1]),
                    abs(row_a[x + 2] - row_b[x + 2])) > limit:
                count += 1
    return count


# How close a printed page's picture, scaled back to the size of the picture printed, comes to
# it: resampled to the page at 300 dpi and back, the sample stays near 29.5 dB; a black page is
# near 6, one with its lower half black near 9.
PRINT_PSNR = 25
# A print is a picture at its size on a screen of SCREEN_DPI, on an A4 page of PRINT_DPI (shrunk
# to fit the page when larger), in the page's middle. The page is checked as poppler's pdftoppm
# renders it at the printer's resolution, so that where the picture stands counts, not only what
# the PDF holds.
SCREEN_DPI = 96
PRINT_DPI = 300
# How far, in the page's pixels, the picture's edges may lie from where they belong: the program
# rounds the picture's size and its place to whole pixels of the page, and the renderer may blend
# an edge pixel.
PRINT_EDGE = 3


# An A4 page's whole pixels at PRINT_DPI, 210 x 297 mm: what the picture is centred in.
A4_PIXELS = (int(210 / 25.4 * PRINT_DPI), int(297 / 25.4 * PRINT_DPI))


def printed_box(size, page=A4_PIXELS):
    """Where a picture of `size` screen pixels stands on a page of `page` pixels at PRINT_DPI:
    (x, y, width, height)."""
    width, height = (v * PRINT_DPI / SCREEN_DPI for v in size)
    shrink = min(1, page[0] / width, page[1] / height)
    width, height = round(width * shrink), round(height * shrink)
    return (page[0] - width) // 2, (page[1] - height) // 2, width, height


def printed(path, size):
    """What the printed page at `path` shows where a picture of `size` screen pixels belongs
    (printed_box), taken back to `size` (the page's pixel at the centre of each), and what is
    wrong with the page around it: ink outside that place (a picture larger than it or off it),
    or no page. (picture or None, what is wrong or "")."""
    page = Picture.load_page(path, PRINT_DPI)
    if page is None:
        return None, "the PDF renders no page"
    if page.width < A4_PIXELS[0] or page.height < A4_PIXELS[1]:
        return None, f"the page renders as {page.width} x {page.height}, not A4"
    x, y, w, h = printed_box(size)
    e = PRINT_EDGE
    # The paper around the place, less a margin of `e` on each side, is blank.
    above, below = max(0, y - e), min(page.height, y + h + e)
    left, right = max(0, x - e), min(page.width, x + w + e)
    stride = page.width * 3
    white = 255
    ink = []
    if page.rgb[:above * stride].count(white) != above * stride:
        ink.append("above")
    if page.rgb[below * stride:].count(white) != (page.height - below) * stride:
        ink.append("below")
    for side, start, end in (("left", 0, left), ("right", right, page.width)):
        if end > start and any(
                page.rgb[row * stride + start * 3:row * stride + end * 3].count(white) !=
                (end - start) * 3 for row in range(above, below)):
            ink.append(side)
    picture = page.crop((x, y, w, h)).sampled(*size)
    picture.save_png((path[:-len(".pdf")] if path.endswith(".pdf") else path) + "-printed.png")
    wrong = (f"the page has ink {', '.join(ink)} of the {w} x {h} pixels at ({x}, {y}) where the "
             f"picture of {size[0]} x {size[1]} belongs") if ink else ""
    return picture, wrong


class Picture:
    """An RGB picture in memory: screenshots and the programs' PNGs, compared pixel by pixel
    here (one process fewer per comparison than ImageMagick's compare)."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    @property
    def size(self):
        return self.width, self.height

    @staticmethod
    def from_ppm(data):
        # Binary PPM: "P6", width, height, maximum, one white-space byte, then the samples.
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, data[pos + 1:pos + 1 + width * height * 3])

    @staticmethod
    def load(path, size=None):
        """The picture of an image file; with `size`, scaled to it (each pixel the mean of
        those it covers)."""
        scale = ["-filter", "Box", "-resize", "%dx%d!" % size] if size else []
        data = subprocess.run(["convert", path, *scale, "-alpha", "off", "-depth", "8", "ppm:-"],
                              capture_output=True, timeout=60, check=True).stdout
        return Picture.from_ppm(data)

    def printed_on(self, path):
        """Whether the PDF page at `path` holds this picture where it belongs, at its size on
        the page (printed): (holds, what differs). Taken back to its size and compared, a page
        that holds it stays above PRINT_PSNR; a page blank, half blank, or holding the picture
        smaller falls far below."""
        page, wrong = printed(path, self.size)
        if page is None or wrong:
            return False, wrong
        psnr = page.psnr(self)
        return psnr >= PRINT_PSNR, f"{psnr:.1f} dB from the picture (at least {PRINT_PSNR})"

    @staticmethod
    def load_page(path, dpi=72):
        """The first page of the PDF at `path` as pdftoppm renders it at `dpi` (kept as a PPM
        beside it; two prints of one picture in one place render alike), or None when the PDF
        renders no page."""
        root = (path[:-len(".pdf")] if path.endswith(".pdf") else path) + f"-page{dpi}"
        subprocess.run(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-singlefile", path,
                        root], capture_output=True, timeout=120)
        if not os.path.exists(root + ".ppm"):
            return None
        with open(root + ".ppm", "rb") as f:
            return Picture.from_ppm(f.read())

    def sampled(self, width, height):
        """This picture taken to width x height by the pixel at each one's centre: a picture
        enlarged to its size on paper, back at the size it was printed from."""
        rgb = bytearray()
        for y in range(height):
            row = int((y + 0.5) * self.height / height) * self.width
            for x in range(width):
                at = (row + int((x + 0.5) * self.width / width)) * 3
                rgb += self.rgb[at:at + 3]
        return Picture(width, height, bytes(rgb))

    def crop(self, box):
        x, y, w, h = box
        if x < 0 or y < 0 or x + w > self.width or y + h > self.height:
            raise ValueError(f"{box} is not inside {self.size}")
        stride = self.width * 3
        rows = [self.rgb[(y + r) * stride + x * 3:(y + r) * stride + (x + w) * 3]
                for r in range(h)]
        return Picture(w, h, b"".join(rows))

    def viewed_at_1_to_1(self, centre, size):
        """The picture area of `size` of a view of this picture at 1:1 whose centre is the
        picture's point `centre` (in pixels from its top-left corner), black where the area
        passes the picture's edge. Each screen pixel shows the picture's pixel its centre falls
        in: the view is exact only where no centre falls on a pixel's edge, so the centre must
        lie a whole number of pixels from the area's corner (a centre in whole pixels, for an
        area of even sizes)."""
        w, h = size
        left, top = centre[0] - w / 2, centre[1] - h / 2
        if left != int(left) or top != int(top):
            raise ValueError(f"a view of {size} centred on {centre} is not exact at 1:1")
        left, top = int(left), int(top)
        black = b"\0\0\0"
        first, last = max(0, -left), min(w, self.width - left)
        rows = []
        for y in range(top, top + h):
            if not 0 <= y < self.height or last <= first:
                rows.append(black * w)
                continue
            at = (y * self.width + left) * 3
            rows.append(black * first + self.rgb[at + first * 3:at + last * 3] +
                        black * (w - last))
        return Picture(w, h, b"".join(rows))

    def differing(self, other, fuzz_percent=0):
        """How many pixels differ by more than `fuzz_percent` of the range in some channel; -1
        when the sizes differ."""
        if self.size != other.size:
            return -1
        return _differing(self.rgb, other.rgb, self.width, fuzz_percent)

    def psnr(self, other):
        """The peak signal-to-noise ratio of this picture against `other` of the same size, in
        dB over every sample; infinite when they are the same."""
        squares = sum((a - b) * (a - b) for a, b in zip(self.rgb, other.rgb))
        if not squares:
            return math.inf
        return 10 * math.log10(255 * 255 * len(self.rgb) / squares)

    def block_means(self, block):
        """The mean of each sample over each `block` x `block` block, row by row (a partial
        block at the right or bottom edge left out)."""
        means = []
        stride = self.width * 3
        for top in range(0, self.height - block + 1, block):
            for left in range(0, self.width - block + 1, block):
                sums = [0, 0, 0]
                for y in range(top, top + block):
                    row = self.rgb[y * stride + left * 3:y * stride + (left + block) * 3]
                    for band in range(3):
                        sums[band] += sum(row[band::3])
                means.append(tuple(total / (block * block) for total in sums))
        return means

    def colours(self):
        """How many colours the picture has."""
        return len({self.rgb[i:i + 3] for i in range(0, len(self.rgb), 3)})

    def uniform(self, fuzz_percent=2):
        """Whether every pixel is the first one's colour, within `fuzz_percent` of the range."""
        limit = fuzz_percent * 255 / 100
        first = self.rgb[:3]
        row = first * self.width
        stride = self.width * 3
        for y in range(self.height):
            line = self.rgb[y * stride:(y + 1) * stride]
            if line != row and any(abs(line[x + c] - first[c]) > limit
                                   for x in range(0, stride, 3) for c in range(3)):
                return False
        return True

    def save_png(self, path):
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride]
                       for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body)))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0,
                                               0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 1)))
            f.write(chunk(b"IEND", b""))
