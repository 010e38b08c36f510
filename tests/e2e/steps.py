"""Steps the cases share: starting a program on a source, finding its window and the plug-in's
picture in it, comparing that with the headless picture of the same view, and answering
dialogs as a person does."""

import os
import re
import time
from collections import Counter

import screen_reader
from fixtures import start_file_server
from programs import Window
from screen import Picture

# The frame the cases open: small enough that the viewer's overview window, placed to its
# right, does not cover it.
WINDOW_SIZE = (800, 600)


def title_of(program, source):
    """The title pattern of the program's main window for a file or URL (a URL is shown
    without its password: only its server is matched here)."""
    server = re.search(r"^[a-z]+:/*([^/?]+)", source)
    if server and not source.startswith("/"):
        # Not the viewer's overview window, "Overview of URL - Tellura".
        name = "(?!Overview of ).*" + re.escape(server.group(1)) + ".*"
    else:
        name = re.escape(os.path.basename(source))
    return f"^{name} - Tellura$" if program == "view" else f"^{name}$"


def start_program(case, program, source, *extra):
    """Starts tellura-view on a file or URL, or tellura-host on a source (--src) or a page;
    returns the process and its main window's title pattern."""
    size = f"{WINDOW_SIZE[0]}x{WINDOW_SIZE[1]}"
    if program == "view":
        started = case.programs.view(source, "--size", size, *extra)
    elif source.endswith(".html"):
        started = case.programs.host(source, "--size", size, *extra)
    else:
        started = case.programs.host("--src", source, "--size", size, *extra)
    return started, title_of(program, source)


def run_headless(case, program, source, name, seconds=90):
    """Runs tellura-view, or tellura-host through a face ("host-activex", "host-npapi"), headless
    on the source into a 320 x 240 snapshot NAME.png among the case's logs: (exit status,
    standard error, the snapshot's path)."""
    out = os.path.join(case.desktop.logs, f"{name}.png")
    if program == "view":
        argv = [case.programs.view_path, source]
    else:
        argv = [case.programs.host_path, "--face", program.split("-")[1], "--src", source]
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size",
                                             "320x240"], seconds=seconds, display=False)
    return code, err, out


def wait_window(case, started, title, seconds=60):
    return Window(case.screen, started, title, seconds)


def drawing_areas(case, window):
    """The drawing areas the screen reader sees in the window, as (x, y, width, height) from
    the window's top-left, largest first."""
    node = screen_reader.window(window.owner, window.title_pattern, case.desktop.tool_env(),
                                seconds=20)
    if node is None:
        return []
    wx, wy, _, _ = window.geometry()
    areas = [(x - wx, y - wy, w, h) for x, y, w, h in
             (n.extents for n in node.walk() if n.role == "drawing area" and n.showing)]
    return sorted(areas, key=lambda a: -a[2] * a[3])


def headless_picture(case, program, source, window, without_password=False, options=()):
    """The program's headless picture of the same source at the window's size, with the
    program's `options` (such as a face of the host). With `without_password`, of a locked
    image whose password prompt is cancelled (the view's headless prompt has no one to answer
    it), which shows only in part and answers 1."""
    _, _, w, h = window.geometry()
    path = case.programs.view_path if program == "view" else case.programs.host_path
    name = "without-password" if without_password else program
    out = os.path.join(case.desktop.logs, f"headless-{name}.png")
    argv = [path]
    if program == "view":
        argv.append(source)
    elif source.endswith(".html"):
        argv.append(source)
    else:
        argv += ["--src", source]
    argv += [*options, "--headless", "--snapshot", out, "--size", f"{w}x{h}"]
    if without_password and program != "view":
        answers = os.path.join(case.desktop.logs, "cancel-answers.txt")
        with open(answers, "w") as f:
            f.write("dialog 1541 cancel\n")
        argv += ["--answers", answers]
    code, _, err = case.programs.run(argv, display=False)
    if code != (1 if without_password else 0) or not os.path.exists(out):
        raise AssertionError(f"the headless picture failed ({code}): {err}")
    return out


def picture_area(case, window):
    """The picture area of the window, (x, y, width, height) from its top-left: the largest
    drawing area short of the whole window; None when the screen reader sees none."""
    _, _, ww, wh = window.geometry()
    parts = [a for a in drawing_areas(case, window) if (a[2], a[3]) != (ww, wh)]
    return parts[0] if parts else None


def headless_parts(headless, area, whole):
    """What of a headless picture may be the window's picture area `area` ((x, y, width,
    height) from the window's top-left): the headless picture itself when it is as large; when
    it is the whole control (`whole`, the window's size), the picture area laid out as the
    window lays it out or (with no tool bar of its own to draw) from its top-left corner; else
    nothing."""
    if headless.size == tuple(area[2:]):
        return [headless]
    if headless.size == tuple(whole):
        return [headless.crop(area), headless.crop((0, 0, area[2], area[3]))]
    return []


def same_as_headless(case, window, headless, name, fuzz_percent=2, tolerance=0.002,
                     blank_allowed=False):
    """Whether the plug-in's picture in the window is the headless picture of the same view:
    the headless picture is either the picture area alone or the whole control, laid out as
    in the window. A few pixels may differ (the edge the pointer left, rounding). None, and a
    failure recorded, when the window shows no picture area to compare, or when the headless
    picture is blank (a window that shows nothing would match it) unless `blank_allowed`."""
    shot = window.settled_shot(name)
    reference = Picture.load(headless)
    whole = shot.size
    areas = drawing_areas(case, window)
    # The picture area: as large as the headless picture, or else the largest part of the
    # window short of the window itself, when the headless picture is the whole control.
    matching = [a for a in areas if (a[2], a[3]) == reference.size and (a[2], a[3]) != whole]
    parts = [a for a in areas if (a[2], a[3]) != whole]
    area = matching[0] if matching else parts[0] if parts else None
    references = headless_parts(reference, area, whole) if area else []
    if not references:
        case.fail(f"{name}: the headless picture {reference.size} matches neither a picture "
                  f"area of the window {areas} nor the window {whole}")
        return None
    if not blank_allowed and all(r.uniform() for r in references):
        case.fail(f"{name}: the headless picture shows nothing, so a window that shows nothing "
                  "would match it")
        return None
    part = shot.crop(area)
    part.save_png(os.path.join(case.desktop.logs, f"window-area-{name}.png"))
    counts = [part.differing(r, fuzz_percent) for r in references]
    differing = min((c for c in counts if c >= 0), default=-1)
    if differing < 0 or differing > tolerance * area[2] * area[3]:
        print(f"{name}: {differing} of {area[2] * area[3]} pixels differ from the headless "
              "picture")
        return False
    return True


# How long a window may take to come to its picture once it shows: a stream's tiles come in over
# a while, and more slowly on a loaded machine.
PICTURE_SECONDS = 60
# How long a picture that is not yet the one expected may stay as it is before it counts as the
# window's last: tiles that are still coming change it well within this, however loaded the
# machine, and a window that settled on a wrong picture is not waited on for the whole minute.
STILL_SECONDS = 20


def shows_at_1_to_1(case, window, area, image, name, seconds=PICTURE_SECONDS):
    """How many pixels of the window's picture area `area` ((x, y, width, height) from its
    top-left) differ from `image` fitted there at 1:1, its middle at the area's, once they all
    agree, the picture has stayed as it is for STILL_SECONDS, or `seconds` have passed: the
    window is looked at until it shows the picture, however late its last tiles come."""
    expected = image.viewed_at_1_to_1((image.width / 2, image.height / 2), area[2:])
    deadline = time.monotonic() + seconds
    last, changed = None, time.monotonic()
    while True:
        shown = window.settled_shot(name).crop(area)
        now = time.monotonic()
        if last is None or shown.rgb != last.rgb:
            last, changed = shown, now
        differing = shown.differing(expected)
        if differing == 0 or now >= deadline or now - changed >= STILL_SECONDS:
            return differing
        time.sleep(0.5)


def press_button(case, dialog, label):
    """Clicks the dialog's button named `label`, where the screen reader says it is."""
    button = dialog.find(role="push button", name=f"^_?{label}$")
    if button is None:
        raise AssertionError(f"no {label} button in {dialog.name!r}")
    case.screen.click(*button.centre())


def type_into_dialog(case, owner, title, text):
    """Types into the dialog's text field (the keyboard focus is there when it opens) and
    presses Return."""
    window = case.screen.wait_window(title, 20)
    if window is not None:
        case.screen.activate(window)
    case.screen.type_text(text)
    case.screen.key("Return")
    # The dialog goes before the next one (if any) comes.
    deadline = time.monotonic() + 10
    while window is not None and window in case.screen.find_windows(title) and \
            time.monotonic() < deadline:
        time.sleep(0.1)


def is_message(node):
    """Whether a window the screen reader reads is a message: an alert, or a dialog with an OK
    button and nothing to fill in (not the password prompt)."""
    if node.role == "alert":
        return True
    return bool(node.find(role="push button", name="^_?OK$")) and not any(
        node.find(role=role) for role in ("password text", "text", "entry"))


def message_words(node):
    """A message's title and texts, one a line."""
    return "\n".join([node.name, *node.texts()])


# How long a watch for messages goes on after the last one is dismissed: a failure told twice
# may be told the second time seconds later, once the first is dismissed.
LATE_MESSAGE_SECONDS = 7


def _messages_shown(case, started):
    """The windows of the program the screen reader reads now, and the messages among them."""
    nodes = screen_reader.windows(started.pid, case.desktop.tool_env())
    return nodes, [n for n in nodes if is_message(n)]


def _dismiss_shown(case, started, said, lingering):
    """Reads the messages shown now, adds to `said` those not yet counted, and presses OK on
    each; then waits for them to go, so that a message shown after that is another one, even
    with the same words. `lingering` holds the words of the messages that stayed after their
    OK, counted already. Answers the windows read and the messages among them."""
    nodes, dialogs = _messages_shown(case, started)
    shown = Counter(message_words(d) for d in dialogs)
    said.extend((shown - Counter(lingering)).elements())
    for dialog in dialogs:
        press_button(case, dialog, "OK")
    lingering.clear()
    deadline = time.monotonic() + 5
    while dialogs and started.wait(0) is None:
        left = Counter(message_words(d) for d in _messages_shown(case, started)[1])
        lingering[:] = (left & shown).elements()
        if not lingering or time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    return nodes, dialogs


def dismiss_messages(case, started, seconds=60, quiet=LATE_MESSAGE_SECONDS, at_most=None):
    """The words of the messages the program shows next, each dismissed with OK: waits up to
    `seconds` for the first, and ends once none has shown for `quiet` seconds, or with
    `at_most`, as soon as more than that many have shown (no later one can make them fewer)."""
    said = []
    lingering = []
    start = time.monotonic()
    last = None
    # However many messages come, the watch ends a minute after the first one is waited for; a
    # program that answers nothing shows none.
    while started.wait(0) is None and time.monotonic() < start + seconds + 60 and \
            not screen_reader.hung(started.pid):
        _, dialogs = _dismiss_shown(case, started, said, lingering)
        if at_most is not None and len(said) > at_most:
            break
        now = time.monotonic()
        if dialogs:
            last = now
        elif (now - last >= quiet) if last is not None else (now - start >= seconds):
            break
        time.sleep(0.2)
    return said


def dismiss_messages_until_exit(case, started, seconds):
    """Waits for the program to end, reading and dismissing (with OK) each message it shows;
    closes its main window (Alt+F4, through the window manager) if it stays up without one.
    Returns the words of the messages it showed, each message once (one still shown after its
    OK is the same message; one shown again after it went is another)."""
    said = []
    lingering = []
    deadline = time.monotonic() + seconds
    closed = False
    while started.wait(0.2) is None and time.monotonic() < deadline and \
            not screen_reader.hung(started.pid):
        nodes, dialogs = _dismiss_shown(case, started, said, lingering)
        if not dialogs and nodes and not closed and time.monotonic() > deadline - seconds / 2:
            window = case.screen.find_windows(".", pid=started.pid)
            if window:
                case.screen.activate(window[-1])
                case.screen.key("alt+F4")
                closed = True
    if started.wait(0) is None:
        case.fail(f"{started.name} still runs, "
                  + (f"answering nothing for {screen_reader.UNANSWERED_SECONDS} s"
                     if screen_reader.hung(started.pid) else
                     f"{seconds} s after it was started"), sees="answers")
        case.desktop.processes.stop(started)
    return said


# The status bar's note of a download under way.
_PROGRESS = re.compile(r"^Downloading (.+): (\d+) KB$")


def download_progress(case, started, window):
    """(what, kilobytes) of the status bar's "Downloading WHAT: N KB" in `window`, or None."""
    node = screen_reader.window(started.pid, window.title_pattern, case.desktop.tool_env(),
                                seconds=10)
    for text in node.texts() if node else []:
        found = _PROGRESS.match(text)
        if found:
            return found.group(1), int(found.group(2))
    return None


def check_amount_grows(case, started, window, server, seconds=20):
    """The status bar tells what is downloaded, naming its server, and the amount it gives
    grows while the download goes on."""
    first = download_progress(case, started, window)
    case.check(first and server in first[0], "the status bar tells what is downloaded",
               repr(first), sees=("told", "answers"))
    later = first
    deadline = time.monotonic() + seconds
    while first and time.monotonic() < deadline:
        later = download_progress(case, started, window)
        if later and later[1] > first[1]:
            break
        time.sleep(0.5)
    case.check(first and later and later[1] > first[1],
               "the amount downloaded grows in the status bar", f"{first}, then {later}",
               sees="answers")


def close_with_keys(case, started, window):
    """Alt+F4 to the window, asked again until the program ends (a window manager just started
    may not take its keys at once, and a program under load may take seconds to end); the
    program's exit status, or None when it still runs."""
    code = None
    unanswered = 0
    for _ in range(5):
        if not case.screen.activate(window.id):
            # A window that twice will not become active takes no keys at all.
            unanswered += 1
            if unanswered == 2:
                break
        case.screen.key("alt+F4")
        code = started.wait(10)
        if code is not None:
            break
    return code


def file_server(case):
    """A plain HTTP server on the loopback interface over the case's data folder."""
    return start_file_server(case.desktop, case.fixtures.dir)


# Off every window: the read-out empties when the pointer leaves the picture.
_OUTSIDE = (1270, 1015)


def panes(texts):
    """The status bar's read-out panes by their first word."""
    found = {}
    for text in texts:
        for key in ("Lat/Long", "MGRS", "Native", "Pixels", "Measured"):
            if text.lower().startswith(key.lower()):
                found[key] = text
    return found


def read_out_at(case, owner, title, point, wanted, enter=True):
    """The read-out panes once they name `point`: the pointer leaves the window first (the
    panes empty), then moves there in one motion, so the panes that show next can name no
    other position. A program under load takes its motions late: after a stop on the way, the
    panes would first name that stop, and the screen reader, which reads one pane at a time,
    could even read one pane of each. With `enter` false it moves straight there."""
    env = case.desktop.tool_env()
    if enter:
        case.screen.move(*_OUTSIDE)
        screen_reader.wait_texts(owner, title, env,
                                 lambda t: not any(k in panes(t) for k in wanted), seconds=20)
    case.screen.move(*point)
    return panes(screen_reader.wait_texts(owner, title, env,
                                          lambda t: all(k in panes(t) for k in wanted),
                                          seconds=20))


def choose_from_context_menu(case, owner, point, item):
    """Opens the context menu with the right button at `point` and clicks the item whose
    name matches `item`, where the screen reader places it; False if it does not show."""
    case.screen.click(*point, button=3)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not screen_reader.hung(owner):
        for node in screen_reader.windows(owner, case.desktop.tool_env()):
            found = node.find(role="menu item", name=item) or \
                node.find(role="check menu item", name=item)
            if found and found.showing:
                case.screen.click(*found.centre())
                return True
        time.sleep(0.2)
    case.screen.key("Escape")
    return False
