"""The README's keys, typed through XTest into tellura-view's window: in a fresh window, and
after the magnification slider was clicked (the keys must still reach the picture); and the keys
both programs share, with a pan by the tool bar's Pan and a drag, in tellura-host's window
through each face."""

import time

import geo_peers
import screen_reader
import steps
from fixtures import NATIVE_READOUT

# Arrow keys pan by a screen pixel, 5 with Ctrl, 2 with Shift, 10 with both: (key, axis, how
# far the picture moves on the screen). Left moves the view to the left over the image, as a
# scroll bar does, so the picture moves right; Up moves it down.
ARROWS = [("Left", 0, 1), ("Right", 0, -1), ("Up", 1, 1), ("Down", 1, -1), ("ctrl+Left", 0, 5),
          ("shift+Up", 1, 2), ("ctrl+shift+Right", 0, -10)]
# How long the window may take to show what a key asked for, on a loaded machine.
KEY_SECONDS = 30


class KeyView:
    """tellura-view on the GeoTIFF sample, whose Native pane reads out the position to the
    millimetre; or tellura-host through a face on a WX4 of the same picture (the plug-in shows
    no TIFF), whose Pixels pane reads it out to the image pixel."""

    def __init__(self, case, program="view", *extra):
        if program == "view":
            case.fixtures.store_settings(NATIVE_READOUT)
            self.image = case.fixtures.sample("terrain.tif")
            self.pane = "Native"
            # Map units per image pixel, as GDAL reads the image.
            self.pixel_size = geo_peers.geotransform(self.image)[1]
        else:
            case.fixtures.store_settings({"MeasurePixel": 1})
            self.image = case.fixtures.lossless_terrain_wx4()
            self.pane = "Pixels"
            self.pixel_size = 1
        self.case = case
        self.started, self.title = steps.start_program(case, program, self.image, *extra)
        self.window = steps.wait_window(case, self.started, self.title)
        case.require(self.window, f"the {program}'s window shows", sees="window")
        wx, wy, _, _ = self.window.geometry()
        self.area = steps.picture_area(case, self.window)
        case.require(self.area, "the screen reader sees the picture area", sees="answers")
        x, y, w, h = self.area
        self.centre = (wx + x + w // 2, wy + y + h // 2)
        self.shots = 0
        # The view the window opens with: the image fitted.
        self.fitted = self.picture()

    def picture(self):
        self.shots += 1
        return self.window.settled_shot(f"keys-{self.shots}").crop(self.area)

    def picture_once(self, shown, seconds=KEY_SECONDS):
        """The picture once `shown(picture)` holds, or the last one after `seconds`: a program
        under load may take a key after the picture of the one before has settled."""
        deadline = time.monotonic() + seconds
        while True:
            picture = self.picture()
            if shown(picture) or time.monotonic() >= deadline:
                return picture
            time.sleep(0.2)

    def position_at(self, dx, dy):
        """The position the read-out gives with the pointer at (dx, dy) from the centre."""
        point = (self.centre[0] + dx, self.centre[1] + dy)
        found = steps.read_out_at(self.case, self.started.pid, self.title, point, (self.pane,))
        return geo_peers.parse_numbers(self.pane, found.get(self.pane, ""))

    def magnification(self):
        """Screen pixels per image pixel, from the positions read out 200 screen pixels
        apart (to 1 % with the Pixels pane's whole pixels, at 1:1 or closer)."""
        left, right = self.position_at(-100, 0), self.position_at(100, 0)
        if not left or not right or right[0] == left[0]:
            return None
        return 200 * self.pixel_size / (right[0] - left[0])

    def key(self, name):
        self.case.screen.key(name)


def _shifted(before, after, axis, d):
    """Whether `after` is `before` moved by `d` screen pixels along the axis (right or down
    when positive), the newly shown strip aside."""
    return _moved(before, after, *((d, 0) if axis == 0 else (0, d)))


def _moved(before, after, dx, dy):
    """Whether `after` is `before` moved by (dx, dy) screen pixels, the newly shown strips
    aside."""
    w, h = before.size
    if before.rgb == after.rgb:
        return False
    box_before = (max(0, -dx), max(0, -dy), w - abs(dx), h - abs(dy))
    box_after = (max(0, dx), max(0, dy), w - abs(dx), h - abs(dy))
    return before.crop(box_before).differing(after.crop(box_after), 2) <= 0.002 * w * h


def _check_arrows(case, view, when, arrows):
    for name, axis, moved in arrows:
        before = view.picture()
        view.key(name)
        after = view.picture_once(lambda p: p.rgb != before.rgb)
        way = ("right" if moved > 0 else "left") if axis == 0 else \
            ("down" if moved > 0 else "up")
        case.check(_shifted(before, after, axis, moved),
                   f"{when}: {name} moves the picture {way} by {abs(moved)} screen pixel(s)",
                   sees=("picture", "answers"))


def check_keys(case, view, when):
    fitted = view.fitted
    mag = view.magnification()
    case.require(mag, f"{when}: the Native pane reads out the position", sees="answers")
    _check_arrows(case, view, when, ARROWS)
    view.key("f")
    view.key("KP_Add")
    zoomed = view.magnification()
    case.check(zoomed and abs(zoomed / mag - 2) < 0.1, f"{when}: keypad plus zooms in by 2",
               f"{mag} -> {zoomed}", sees="answers")
    view.key("KP_Subtract")
    back = view.magnification()
    case.check(back and zoomed and abs(zoomed / back - 2) < 0.1,
               f"{when}: keypad minus zooms out by 2", f"{zoomed} -> {back}", sees="answers")
    view.key("KP_Add")
    view.key("f")
    case.check(view.picture_once(lambda p: p.differing(fitted, 2) == 0).differing(fitted, 2) == 0,
               f"{when}: f fits the image again", sees=("picture", "answers"))

    view.key("o")
    case.screen.click(*view.centre)
    out = view.magnification()
    case.check(out and abs(mag / out - 2) < 0.1, f"{when}: o, then a click, zooms out by 2",
               f"{mag} -> {out}", sees="answers")
    view.key("z")
    cx, cy = view.centre
    case.screen.drag((cx - 60, cy - 45), (cx + 60, cy + 45))
    boxed = view.magnification()
    case.check(boxed and out and boxed > out * 1.5, f"{when}: z, then a drag, zooms to the box",
               f"{out} -> {boxed}", sees="answers")
    view.key("f")
    view.key("p")
    grabbed = view.position_at(0, 0)
    case.screen.drag((cx, cy), (cx + 40, cy + 30))
    moved = view.position_at(40, 30)
    # Within a screen pixel.
    case.check(grabbed and moved and
               all(abs(a - b) <= view.pixel_size / mag for a, b in zip(grabbed, moved)),
               f"{when}: p, then a drag, pans the picture with the pointer",
               f"{grabbed} under the pointer before, {moved} after", sees="answers")
    view.key("f")
    view.key("c")
    case.screen.drag((cx, cy), (cx, cy - 80))
    continuous = view.magnification()
    case.check(continuous and abs(continuous - mag) > 0.05 * mag,
               f"{when}: c, then a drag, zooms continuously", f"{mag} -> {continuous}",
               sees="answers")


def keys_fresh(case):
    check_keys(case, KeyView(case), "fresh window")


def keys_after_slider(case):
    view = KeyView(case)
    node = screen_reader.window(view.started.pid, view.title, case.desktop.tool_env())
    slider = node.find(role="slider") if node else None
    case.require(slider, "the screen reader sees the magnification slider", sees="answers")
    x, y, w, h = slider.extents
    case.screen.click(x + w // 3, y + h // 2)
    view.key("f")
    case.check(view.picture_once(lambda p: p.differing(view.fitted, 2) == 0).differing(
        view.fitted, 2) == 0, "after a click on the slider: f fits the image",
        sees=("picture", "answers"))
    check_keys(case, view, "after a click on the slider")


# The host's keys: fewer rows, each of its own kind (a modifier, each axis).
HOST_ARROWS = [("Left", 0, 1), ("ctrl+Right", 0, -5), ("shift+Down", 1, -2)]
# A drag with the Pan tool, from the centre of the picture.
HOST_DRAG = (40, 30)


def host_keys(case, face):
    """tellura-host, through a face: the arrows pan the picture, keypad plus and minus zoom by
    2 and back to the same picture, and a drag with the tool bar's Pan moves the picture with
    the pointer: the picture moves by the drag and the read-out under the pointer names the
    position that was under it when the drag began."""
    view = KeyView(case, "host", "--face", face)
    when = f"{face} face"
    mag = view.magnification()
    case.require(mag, f"{when}: the Pixels pane reads out the position", sees="answers")
    _check_arrows(case, view, when, HOST_ARROWS)

    before = view.picture()
    view.key("KP_Add")
    zoomed_in = view.picture_once(lambda p: p.rgb != before.rgb)
    zoomed = view.magnification()
    case.check(zoomed and abs(zoomed / mag - 2) < 0.1, f"{when}: keypad plus zooms in by 2",
               f"{mag} -> {zoomed}", sees="answers")
    case.check(zoomed_in.differing(before, 2) > 0, f"{when}: keypad plus changes the picture",
               sees="picture")
    view.key("KP_Subtract")
    # The same view as before keypad plus: zooming in and out about the centre comes back.
    back = view.picture_once(lambda p: p.differing(before, 2) == 0)
    case.check(back.differing(before, 2) <= 0.002 * before.size[0] * before.size[1],
               f"{when}: keypad minus shows the picture as before keypad plus",
               f"{back.differing(before, 2)} pixels differ", sees="picture")

    node = screen_reader.window(view.started.pid, view.title, case.desktop.tool_env())
    pan = node.find(role="push button", name="^Pan$") if node else None
    case.require(pan, f"{when}: the screen reader sees the tool bar's Pan", sees="answers")
    case.screen.click(*pan.centre())
    cx, cy = view.centre
    dx, dy = HOST_DRAG
    grabbed = view.position_at(0, 0)
    before = view.picture()
    case.screen.drag((cx, cy), (cx + dx, cy + dy))
    after = view.picture_once(lambda p: _moved(before, p, dx, dy))
    case.check(_moved(before, after, dx, dy),
               f"{when}: Pan, then a drag, moves the picture by {HOST_DRAG}", sees="picture")
    moved = view.position_at(dx, dy)
    case.check(grabbed and moved and
               all(abs(a - b) <= view.pixel_size / mag for a, b in zip(grabbed, moved)),
               f"{when}: Pan, then a drag, pans the view with the pointer",
               f"{grabbed} under the pointer before, {moved} after", sees="answers")


CASES = {"view_keys_fresh": keys_fresh, "view_keys_after_slider": keys_after_slider,
         "host_keys_activex": lambda c: host_keys(c, "activex"),
         "host_keys_npapi": lambda c: host_keys(c, "npapi")}

# The keys move the picture on the screen, each the way it names; in the host the picture
# follows a pan too.
STAND_INS = {name: ("black_window", "frozen_window", "no_window", "wrong_way_pan")
             for name in CASES}
STAND_INS["host_keys_activex"] += ("still_after_pan",)
STAND_INS["host_keys_npapi"] += ("still_after_pan",)
