"""The viewer's window as a person meets it: the messages of a locked image, the preview of Image
Properties, the status bar's read-out in a narrow window, the tool buttons a screen reader names,
and where the overview window goes."""

import os
import re
import time

import screen_reader
import steps
from cases_failures import LOCKED_BLANK, PASSWORD
from fixtures import READOUT_ALL_METERS
from screen import Picture


def _messages(case, started):
    """The message boxes the program shows now, as the screen reader reads them."""
    return [n for n in screen_reader.windows(started.pid, case.desktop.tool_env())
            if n.role in ("dialog", "alert") and n.find(role="push button", name="^_?OK$")]


def _answer_prompt(case, started, answer):
    """Cancels the password prompt, or gives a wrong password three times."""
    env = case.desktop.tool_env()
    prompt = screen_reader.window(started.pid, "^Enter Password$", env, seconds=60)
    case.require(prompt is not None, "the password prompt shows", sees="window")
    if answer == "cancel":
        steps.press_button(case, prompt, "Cancel")
        return
    for attempt in range(3):
        case.require(screen_reader.window(started.pid, "^Enter Password$", env, seconds=60),
                     f"the prompt asks for attempt {attempt + 1}", sees="window")
        steps.type_into_dialog(case, started.pid, "^Enter Password$", "not-" + PASSWORD)


def locked_tells_once(case, answer):
    """tellura-view on a locked image, the prompt cancelled or answered wrongly three times: one
    message says the locked parts stay blank, its OK closes it, and no other follows while the
    tiles that cannot be read come in."""
    locked = case.fixtures.generated_wx4("locked.wx4", PASSWORD)
    started, title = steps.start_program(case, "view", locked)
    _answer_prompt(case, started, answer)
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of the locked image shows", sees="window")
    # Every tile of the view has been tried once the picture no longer changes.
    window.settled_shot(f"locked-{answer}")
    deadline = time.monotonic() + 30
    shown = _messages(case, started)
    while not shown and time.monotonic() < deadline:
        time.sleep(0.2)
        shown = _messages(case, started)
    told = [(m.name, m.texts()) for m in shown]
    case.check(len(shown) == 1 and any(LOCKED_BLANK in t for t in shown[0].texts()),
               f"after {answer}, one message says the locked parts stay blank", repr(told),
               sees="told")
    case.check(shown and any(os.path.basename(locked) in t for t in shown[0].texts()),
               f"after {answer}, the message names the image", repr(told), sees="told")
    if not shown:
        return
    steps.press_button(case, shown[0], "OK")
    # The message goes once the program takes the click, later on a loaded machine.
    deadline = time.monotonic() + 20
    while _messages(case, started) and time.monotonic() < deadline:
        time.sleep(0.2)
    # A message told later would come while the view loads; a second look after a pause.
    time.sleep(3)
    window.settled_shot(f"locked-{answer}-dismissed")
    left = [(m.name, m.texts()) for m in _messages(case, started)]
    case.check(not left, f"after {answer}, OK closes the message and none other shows",
               repr(left), sees="told")
    case.check(started.wait(0) is None, "the window stays open", sees="window")


def _resembles(shot, reference, block=10, limit=24):
    """Whether two pictures of one size show the same thing at a coarse scale: the mean colour
    of each block within `limit` of the reference's (the two are resampled differently)."""
    worst = max(max(abs(a - b) for a, b in zip(p, q))
                for p, q in zip(shot.block_means(block), reference.block_means(block)))
    return worst <= limit, worst


def image_properties_preview(case, program):
    """Image Properties, chosen from the context menu, previews the whole image: its preview
    area shows the picture fitted into it, also after the dialog has been moved."""
    image = case.fixtures.sample("terrain.wx4")
    started, title = steps.start_program(case, program, image)
    window = steps.wait_window(case, started, title)
    case.require(window, f"{program}: the window of terrain.wx4 shows", sees="window")
    window.settled_shot("main")
    x, y, w, h = window.geometry()
    case.require(steps.choose_from_context_menu(case, started.pid, (x + w // 2, y + h // 2),
                                                "^Image Properties"),
                 f"{program}: the context menu's Image Properties item shows", sees="answers")
    env = case.desktop.tool_env()
    sheet = screen_reader.window(started.pid, "^Image Properties$", env)
    case.require(sheet, f"{program}: the Image Properties window shows", sees="window")
    dialog = case.screen.wait_window("^Image Properties$", 20, pid=started.pid)
    case.require(dialog, f"{program}: the Image Properties window is on the screen",
                 sees="window")
    # The whole 160 x 120 image as Save As writes it at 1:1, fitted as the 200 x 200 preview
    # fits it: 200 x 150, centred.
    whole = os.path.join(case.desktop.logs, "whole.png")
    code, _, err = case.programs.run([case.programs.view_path, image, "--headless", "--save-as",
                                      whole, "--view", "0.5,0.5,1", "--size", "400x300"],
                                     display=False)
    case.require(code == 0, "the image's picture at 1:1 is written", err, sees="exit")
    reference = os.path.join(case.desktop.logs, "preview-reference.ppm")
    case.programs.run(["convert", whole, "-resize", "200x150!", "-depth", "8", reference],
                      display=False)
    expected = Picture.load(reference).crop((10, 10, 180, 130))
    for move in (None, (-300, 120)):
        if move:
            dx, dy, _, _ = case.screen.geometry(dialog)
            case.screen._run(["xdotool", "windowmove", "--sync", str(dialog),
                              str(max(0, dx + move[0])), str(dy + move[1])])
            time.sleep(1)
        where = "after the dialog moved" if move else "when the dialog opens"
        areas = [n.extents for n in
                 (screen_reader.window(started.pid, "^Image Properties$", env) or sheet).walk()
                 if n.role == "drawing area" and n.showing]
        if not case.check(len(areas) == 1 and areas[0][2:] == (200, 200),
                          f"{program}: the preview area is 200 x 200 {where}", repr(areas),
                          sees="window"):
            continue
        px, py, _, _ = areas[0]
        shot = case.screen.settled_shot(dialog, f"sheet-{'moved' if move else 'open'}")
        sx, sy, _, _ = case.screen.geometry(dialog)
        preview = shot.crop((px - sx, py - sy, 200, 200))
        preview.save_png(os.path.join(case.desktop.logs,
                                      f"preview-{'moved' if move else 'open'}.png"))
        # The image's part, inside the red box of the view.
        same, worst = _resembles(preview.crop((10, 35, 180, 130)), expected)
        case.check(same, f"{program}: the preview shows the image {where}",
                   f"block means differ by up to {worst:.0f}", sees="picture")


def _natural_width(text, font):
    """How wide `text` runs in `font` at the screen's 96 dots an inch, by Pango, as a label
    lays it out uncut."""
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango, PangoCairo
    fonts = PangoCairo.FontMap.get_default()
    fonts.set_resolution(96)
    layout = Pango.Layout.new(fonts.create_context())
    layout.set_font_description(Pango.FontDescription.from_string(font))
    layout.set_text(text, -1)
    return layout.get_pixel_size()[0]


def _shown_panes(case, started, title):
    """The read-out panes the status bar shows, as (key, text, extents, natural width), left to
    right."""
    node = screen_reader.window(started.pid, title, case.desktop.tool_env())
    found = []
    for n in (node.walk() if node else []):
        text = n.text or n.name
        keys = list(steps.panes([text]))
        if n.role == "label" and n.showing and keys and n.font:
            found.append((keys[0], text, n.extents, _natural_width(text, n.font)))
    return sorted(found, key=lambda p: p[2][0])


def _cut(shown):
    """The panes of `_shown_panes` narrower than their text: (key, text, width, text's
    width)."""
    return [(k, t, e[2], natural) for k, t, e, natural in shown if e[2] + 3 < natural]


def readout_narrow(case, width, wanted):
    """tellura-view in a narrow window with every read-out pane chosen: the positions come
    first (`wanted` all show, and the measured length only after all of them), no pane shows a
    cut text, and the panes lie side by side in the window."""
    case.fixtures.store_settings(READOUT_ALL_METERS)
    image = case.fixtures.sample("terrain.tif")
    started = case.programs.view(image, "--size", f"{width}x480")
    title = steps.title_of("view", image)
    window = steps.wait_window(case, started, title)
    case.require(window, f"the {width} px window shows", sees="window")
    wx, wy, ww, wh = window.geometry()
    areas = [a for a in steps.drawing_areas(case, window) if (a[2], a[3]) != (ww, wh)]
    case.require(areas, "the screen reader sees the picture area", repr(areas), sees="answers")
    x, y, w, h = areas[0]
    texts = steps.read_out_at(case, started.pid, title, (wx + x + w // 2, wy + y + h // 2),
                              ("Lat/Long",))
    case.require("Lat/Long" in texts, f"{width} px: the read-out shows", repr(texts),
                 sees="answers")
    # The panes settle on the layout of the texts that the pointer's place gave, later on a
    # loaded machine: they are read until they show whole or the time is up.
    deadline = time.monotonic() + 20
    while True:
        shown = _shown_panes(case, started, title)
        keys = [p[0] for p in shown]
        if (all(k in keys for k in wanted) and not _cut(shown)) or \
                time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    window.settled_shot(f"readout-{width}")
    case.check(all(k in keys for k in wanted), f"{width} px: {', '.join(wanted)} show",
               repr(shown), sees="window")
    positions = ("Lat/Long", "MGRS", "Pixels", "Native")
    case.check("Measured" not in keys or all(k in keys for k in positions),
               f"{width} px: the measured length gives way to the positions", repr(keys),
               sees="window")
    cut = _cut(shown)
    case.check(not cut, f"{width} px: every pane that shows holds its whole text",
               f"cut (pane, text, width, text's width): {cut}", sees="window")
    boxes = [p[2] for p in shown]
    inside = all(wx <= bx and bx + bw <= wx + ww for bx, _, bw, _ in boxes)
    apart = all(a[0] + a[2] <= b[0] for a, b in zip(boxes, boxes[1:]))
    case.check(inside and apart, f"{width} px: the panes lie side by side in the window",
               f"window {(wx, ww)}, panes {boxes}", sees="window")


# The tool bar's buttons as a screen reader names them, from the start of the bar on.
TOOL_BUTTONS = ("Zoom in", "Zoom out", "Pan", "Measure", "Fit frame", "Image properties", "Help")


def tool_button_names(case):
    """The tool bar's buttons are push buttons a screen reader names, and its magnification
    slider a slider it names by its tip; the button it calls Image properties, clicked where it
    says, opens Image Properties."""
    image = case.fixtures.sample("terrain.tif")
    started, title = steps.start_program(case, "view", image)
    window = steps.wait_window(case, started, title)
    case.require(window, "the window of terrain.tif shows", sees="window")
    node = screen_reader.window(started.pid, title, case.desktop.tool_env())
    case.require(node, "the screen reader reads the window", sees="answers")
    buttons = [b for b in node.find_all(role="push button") if b.showing]
    named = [b.name for b in sorted(buttons, key=lambda b: b.extents[0])]
    case.check(all(name in named for name in TOOL_BUTTONS),
               "the screen reader names every tool button", repr(named), sees="window")
    sliders = [s.name for s in node.find_all(role="slider") if s.showing]
    case.check(sliders == ["Magnification"],
               "the screen reader names the one slider Magnification", repr(sliders),
               sees="window")
    properties = [b for b in buttons if b.name == "Image properties"]
    if not case.check(len(properties) == 1, "one button is named Image properties",
                      sees="window"):
        return
    case.screen.click(*properties[0].centre())
    case.check(screen_reader.window(started.pid, "^Image Properties$", case.desktop.tool_env()),
               "clicking it opens Image Properties", sees="answers")


def _frame(case, window):
    """The window's frame on the screen as (left, top, right, bottom): its own area and what
    the window manager draws around it."""
    x, y, w, h = case.screen.geometry(window)
    out = case.screen._run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
    found = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    left, right, top, bottom = (int(v) for v in found.groups()) if found else (0, 0, 0, 0)
    return x - left, y - top, x + w + right, y + h + bottom


def _overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def overview_placement(case):
    """tellura-view at its usual size on a 1280 x 1024 screen: the overview window lies whole on
    the screen, and raised it covers neither the main window's title bar (its close button) nor
    its tool bar (its Help button): they show the same before and after."""
    image = case.fixtures.sample("terrain.tif")
    started = case.programs.view(image)
    title = steps.title_of("view", image)
    main = case.screen.wait_window(title, 60, pid=started.pid)
    overview = case.screen.wait_window("^Overview of terrain.tif - Tellura$", 30,
                                       pid=started.pid)
    case.require(main and overview, "the main and overview windows show", sees="window")
    case.screen.activate(main)
    time.sleep(1)
    main_frame = _frame(case, main)
    _, client_top, _, _ = case.screen.geometry(main)
    # The title bar and the 24 px tool bar below it.
    top_bars = (main_frame[0], main_frame[1], main_frame[2], client_top + 24)
    before = case.screen.settled_shot("root", "main-raised").crop(
        (top_bars[0], client_top, top_bars[2] - top_bars[0], 24))
    case.screen.activate(overview)
    time.sleep(1)
    over = _frame(case, overview)
    case.check(over[0] >= 0 and over[1] >= 0 and over[2] <= 1280 and over[3] <= 1024,
               "the overview lies whole on the screen", repr(over), sees="window")
    case.check(not _overlap(over, top_bars),
               "the raised overview is off the main window's title bar and tool bar",
               f"overview {over}, bars {top_bars}", sees="window")
    after = case.screen.settled_shot("root", "overview-raised").crop(
        (top_bars[0], client_top, top_bars[2] - top_bars[0], 24))
    case.check(after.differing(before) == 0,
               "the tool bar shows the same with the overview raised", sees="window")


CASES = {
    "view_locked_cancel_one_message": lambda c: locked_tells_once(c, "cancel"),
    "view_locked_wrong_one_message": lambda c: locked_tells_once(c, "wrong"),
    "view_image_properties_preview": lambda c: image_properties_preview(c, "view"),
    "host_image_properties_preview": lambda c: image_properties_preview(c, "host"),
    # Lat/Long, MGRS, Pixels and Native need about 700 px of the sample's UTM positions.
    "view_readout_640": lambda c: readout_narrow(c, 640, ("Lat/Long", "MGRS", "Pixels")),
    "view_readout_380": lambda c: readout_narrow(c, 380, ("Lat/Long",)),
    "view_tool_button_names": tool_button_names,
    "view_overview_placement": overview_placement,
}

STAND_INS = {
    # One message, and it closes on its OK.
    "view_locked_cancel_one_message": ("second_message", "no_window", "early_exit_0",
                                       "nameless_message"),
    "view_locked_wrong_one_message": ("second_message", "no_window", "early_exit_0",
                                      "nameless_message"),
    # The preview shows the picture.
    "view_image_properties_preview": ("black_window", "frozen_window", "no_window"),
    "host_image_properties_preview": ("black_window", "frozen_window", "no_window"),
    # The read-out follows the pointer.
    "view_readout_640": ("frozen_window", "no_window"),
    "view_readout_380": ("frozen_window", "no_window"),
    "view_tool_button_names": ("frozen_window", "no_window"),
    "view_overview_placement": ("no_window", "early_exit_0"),
}
