"""Opens that fail and locked images: what the person is told, on the screen and in the exit
status, through the real GTK dialogs."""

import os
import re
import subprocess

import screen_reader
import steps
from screen import Picture

# The prompt's texts as the plug-in words them.
PROMPT = "This image is locked and requires a password in order to be opened."
NOT_CORRECT = "The password is not correct."
LOCKED_BLANK = "the image is opened without its password: its locked parts stay blank."
PASSWORD = "tellura-e2e"
# What a headless open without the password says of it.
LOCKED_WORDS = {"wrong": r"(?i)password is not correct", "cancel": r"(?i)\blocked\b"}


def _missing_file(case):
    return ["/nonexistent.tif"], "nonexistent.tif", \
        r"(?i)\bno such\b|\bnot found\b|does not exist|\bno file\b"


def _http_404(case):
    base = steps.file_server(case)
    return [base + "/missing.wx4"], "missing.wx4", r"(?i)\b404\b|\bnot found\b"


# What is opened, the name the message must give, and the words of its reason.
FAILED_OPENS = {"missing_file": _missing_file, "http_404": _http_404}


def _says_why(text, source, name, reason):
    """Whether `text` names the source and gives the reason in words of its own: the reason is
    looked for with the source's name and server left out (a port may hold "404")."""
    rest = text
    for part in (source, re.sub(r"^[a-z]+://", "", source), name):
        rest = rest.replace(part, " ")
    rest = re.sub(r"\b[\w.-]+:\d+\b", " ", rest)
    return name in text and re.search(reason, rest) is not None


def failed_open_window(case, source):
    """tellura-view with a display: one message on the screen says why, naming the source, and
    the program ends with status 1 once it is dismissed."""
    argv, name, reason = FAILED_OPENS[source](case)
    started = case.programs.view(*argv)
    messages = steps.dismiss_messages_until_exit(case, started, seconds=60)
    code = started.wait(0)
    case.check(len(messages) == 1, f"tellura-view {argv[0]} shows one message", repr(messages),
               sees="told")
    case.check(messages and _says_why(messages[0], argv[0], name, reason),
               f"tellura-view {argv[0]} says why on the screen, naming {name}", repr(messages),
               sees="told")
    case.check(code == 1, f"tellura-view {argv[0]} exits with status 1", f"status {code}",
               sees="exit")


def failed_open_headless(case, program, source):
    argv, name, reason = FAILED_OPENS[source](case)
    path = case.programs.view_path if program == "view" else case.programs.host_path
    snapshot = os.path.join(case.desktop.logs, "failed.png")
    args = argv if program == "view" else ["--src", argv[0]]
    code, _, err = case.programs.run([path, *args, "--headless", "--snapshot", snapshot, "--size",
                                      "320x240"], display=False)
    case.check(code == 1, f"{os.path.basename(path)} --headless {argv[0]} exits with status 1",
               f"status {code}", sees="exit")
    case.check(_says_why(err, argv[0], name, reason),
               f"{os.path.basename(path)} --headless {argv[0]} says why, naming {name}",
               repr(err), sees="told")


def _password_dialog(case, started, seconds=60):
    """The password prompt as the screen reader reads it, or None."""
    return screen_reader.window(started.pid, "^Enter Password$", case.desktop.tool_env(),
                                seconds=seconds)


def _answer_locked(case, program, source, answer):
    """Opens the locked `source` in a window and answers its prompt: a wrong password is refused
    three times, and a cancel or the last refusal is told in one message that the locked parts
    stay blank. Answers the program started and its window."""
    started, title = steps.start_program(case, program, source)
    dialog = _password_dialog(case, started)
    case.require(dialog is not None, f"{program}: the password prompt shows", sees="window")
    case.check(PROMPT in dialog.texts(), f"{program}: the prompt says the image is locked",
               repr(dialog.texts()), sees="told")
    if answer == "cancel":
        steps.press_button(case, dialog, "Cancel")
    elif answer == "right":
        steps.type_into_dialog(case, started.pid, "^Enter Password$", PASSWORD)
    else:
        for attempt in range(3):
            steps.type_into_dialog(case, started.pid, "^Enter Password$", "not-" + PASSWORD)
            if attempt < 2:
                again = _password_dialog(case, started, seconds=60)
                case.require(again is not None, f"{program}: wrong password {attempt + 1} "
                             "brings the prompt back", sees="window")
                case.check(NOT_CORRECT in again.texts(),
                           f"{program}: the prompt says the password is not correct",
                           repr(again.texts()), sees="told")
    if answer != "right":
        told = steps.dismiss_messages(case, started, at_most=1)
        case.check(len(told) == 1 and LOCKED_BLANK in told[0],
                   f"{program}: one message says the locked parts stay blank", repr(told),
                   sees="told")
        # A local file by its name, as the programs' other messages name a file, never as a
        # file: URL; a download by its URL.
        name = source if re.match(r"https?://", source) else re.sub(r"^.*/", "", source)
        # A message's words are its title, then its texts, a line each.
        case.check(told and any(line.startswith(name + ": ") for line in told[0].splitlines())
                   and "file:" not in told[0],
                   f"{program}: the message names {name}", repr(told), sees="told")
    else:
        case.check(steps.dismiss_messages(case, started, seconds=3) == [],
                   f"{program}: no message follows the right password", sees="told")
    window = steps.wait_window(case, started, title)
    case.require(window, f"{program}: the window of the locked image shows",
                 f"no window titled {title!r}", sees="window")
    return started, window


def locked_window(case, program, answer):
    """A locked image in a window: a cancel or a wrong password opens it with its locked parts
    blank; the right password shows the picture."""
    locked = case.fixtures.generated_wx4("locked.wx4", PASSWORD)
    started, window = _answer_locked(case, program, locked, answer)
    if answer == "right":
        whole = steps.headless_picture(case, program, case.fixtures.generated_wx4("unlocked.wx4"),
                                       window)
        case.check(steps.same_as_headless(case, window, whole, "locked-right") is True,
                   f"{program}: with the right password the window shows the picture",
                   sees="picture")
        return
    # At full size the view needs the locked detail: what shows of it is what the program
    # shows without the password headless (blank, or coarser where it has coarser tiles).
    part = steps.headless_picture(case, program, locked, window, without_password=True)
    case.check(steps.same_as_headless(case, window, part, f"locked-{answer}",
                                      blank_allowed=True) is True,
               f"{program}: without the password the window leaves the locked detail blank",
               sees="picture")
    # At half size it needs none of it: the picture shows.
    area = steps.picture_area(case, window)
    case.require(area, f"{program}: the screen reader sees the picture area", sees="answers")
    wx, wy, _, _ = window.geometry()
    centre = (wx + area[0] + area[2] // 2, wy + area[1] + area[3] // 2)
    case.require(steps.choose_from_context_menu(case, started.pid, centre, "^Zoom Out$"),
                 f"{program}: the context menu's Zoom Out item shows to the screen reader",
                 sees="answers")
    case.screen.click(*centre)
    zoomed_out = window.settled_shot(f"locked-{answer}-half").crop(area)
    case.check(not zoomed_out.uniform(),
               f"{program}: without the password, zoomed out to half size, the picture shows",
               sees="picture")


def locked_over_http_window(case):
    """tellura-view with a display on a locked image it downloads first: the open ends in the
    window's loop. Cancelled, the image shows with its locked parts blank, one message says so,
    and once the window is closed the program ends with 1, standard error saying why once: the
    view's own blank parts are the open's doing, not downloads that stopped short."""
    case.fixtures.generated_wx4("locked.wx4", PASSWORD)
    source = steps.file_server(case) + "/locked.wx4"
    started, window = _answer_locked(case, "view", source, "cancel")
    code = steps.close_with_keys(case, started, window)
    case.check(code == 1, "closing the window ends tellura-view with exit status 1",
               f"status {code}", sees=("exit", "answers"))
    err = started.stderr()
    lines = [line for line in err.splitlines() if line.startswith("tellura-view:")]
    case.check(len(lines) == 1 and re.search(LOCKED_WORDS["cancel"], lines[0])
               and "incomplete" not in err,
               "standard error says once that the image is locked, and nothing else",
               repr(err), sees="told")
    if code is None:
        case.desktop.processes.stop(started)


def locked_headless(case, answer):
    """tellura-host --headless with answers: a wrong password or a cancel is a failed open
    (exit 1, told in words); the right one writes the picture with its locked detail. The
    view is shown at full size, which needs that detail."""
    locked = case.fixtures.generated_wx4("locked.wx4", PASSWORD)
    answers = os.path.join(case.fixtures.dir, "answers.txt")
    lines = {"right": [f"dialog 1541 ok 1542={PASSWORD}"],
             "wrong": [f"dialog 1541 ok 1542=not-{PASSWORD}"] * 3 + ["message ok"],
             "cancel": ["dialog 1541 cancel"]}[answer]
    with open(answers, "w") as f:
        f.write("\n".join(lines) + "\n")

    def snapshot(source, name, *extra):
        out = os.path.join(case.desktop.logs, f"{name}.png")
        return out, case.programs.run([case.programs.host_path, "--headless", "--snapshot", out,
                                       "--size", "320x240", *extra, "--src", source,
                                       "--call", "NavigateTo(0.5,0.5,1)"], display=False)

    out, (code, _, err) = snapshot(locked, f"locked-{answer}", "--answers", answers)
    if answer != "right":
        case.check(code == 1, f"tellura-host --headless with a {answer} password answers 1",
                   f"status {code}: {err}", sees="exit")
        # The words of the status it failed with, the file's own name aside.
        words = LOCKED_WORDS[answer]
        case.check(re.search(words, err.replace(locked, " ")),
                   f"tellura-host --headless with a {answer} password says why", repr(err),
                   sees="told")
    else:
        case.require(code == 0, "tellura-host --headless with the right password answers 0",
                     f"status {code}: {err}", sees="exit")
    case.require(os.path.exists(out), f"tellura-host --headless with a {answer} password "
                 "writes the picture (of what it could read)", sees="picture")
    whole, (code, _, err) = snapshot(case.fixtures.generated_wx4("unlocked.wx4"), "unlocked")
    case.require(code == 0, "the headless picture of the unlocked twin", err, sees="exit")
    same = Picture.load(out).differing(Picture.load(whole), 0) == 0
    if answer == "right":
        case.check(same, "with the right password the picture holds the locked detail",
                   sees="picture")
    else:
        case.check(not same, f"with a {answer} password the locked detail stays out",
                   sees="picture")


# How tellura-view words the tiles a decode was refused the memory for.
OVER_DECODE_MEMORY = "needs more memory to decode than the decodes may take"


def decode_memory_headless(case):
    """A JPEG 2000 image whose decode needs about 30 MiB (640 x 480 in 4 x 4 code-blocks) under
    the user's DecodeMemoryLimitMB: unset, the limit follows the machine and the picture shows;
    set below what the decode needs, tellura-view says so in words naming the setting, not that
    the file is damaged, and exits 1; set above it, the picture shows."""
    image = case.fixtures.path("blocks.j2k")
    done = subprocess.run(["opj_compress", "-i", case.fixtures.sample("terrain.tif"), "-o", image,
                           "-n", "3", "-b", "4,4"], capture_output=True, text=True, timeout=120)
    case.require(done.returncode == 0, "opj_compress makes the image", done.stderr)
    for limit, shows in ((None, True), (4, False), (256, True)):
        case.fixtures.store_settings({} if limit is None else {"DecodeMemoryLimitMB": limit})
        out = os.path.join(case.desktop.logs, f"decode-memory-{limit}.png")
        code, _, err = case.programs.run([case.programs.view_path, image, "--headless",
                                          "--snapshot", out, "--size", "320x240"],
                                         display=False)
        if shows:
            case.check(code == 0 and os.path.exists(out) and os.path.getsize(out) > 0,
                       f"DecodeMemoryLimitMB {limit}: the picture shows",
                       f"status {code}: {err}", sees=("exit", "picture"))
        else:
            case.check(code == 1 and OVER_DECODE_MEMORY in err and "DecodeMemoryLimitMB" in err
                       and "damaged" not in err,
                       f"DecodeMemoryLimitMB {limit}: tellura-view says the decode needs more "
                       "memory than the setting allows", f"status {code}: {err}",
                       sees=("exit", "told"))


CASES = {
    "view_missing_file": lambda c: failed_open_window(c, "missing_file"),
    "view_http_404": lambda c: failed_open_window(c, "http_404"),
    "view_missing_file_headless": lambda c: failed_open_headless(c, "view", "missing_file"),
    "host_http_404_headless": lambda c: failed_open_headless(c, "host", "http_404"),
    "view_locked_right": lambda c: locked_window(c, "view", "right"),
    "view_locked_wrong": lambda c: locked_window(c, "view", "wrong"),
    "view_locked_cancel": lambda c: locked_window(c, "view", "cancel"),
    "view_locked_cancel_over_http": locked_over_http_window,
    "host_locked_right": lambda c: locked_window(c, "host", "right"),
    "host_locked_wrong": lambda c: locked_window(c, "host", "wrong"),
    "host_locked_cancel": lambda c: locked_window(c, "host", "cancel"),
    "host_headless_locked_wrong": lambda c: locked_headless(c, "wrong"),
    "host_headless_locked_cancel": lambda c: locked_headless(c, "cancel"),
    "host_headless_locked_right": lambda c: locked_headless(c, "right"),
    "view_decode_memory_headless": decode_memory_headless,
}

STAND_INS = {
    # The reason shows on the screen, once (however late a second one would come), and the
    # program ends with 1.
    "view_missing_file": ("no_window", "second_message", "late_second_message_5s",
                          "early_exit_0"),
    "view_http_404": ("no_window", "second_message", "early_exit_0"),
    "view_missing_file_headless": ("early_exit_0",),
    "host_http_404_headless": ("early_exit_0",),
    # The picture shows, with the locked parts blank without the password, after one message
    # (and none later).
    "view_locked_right": ("black_window", "no_window"),
    "view_locked_wrong": ("black_window", "second_message", "no_window", "nameless_message"),
    "view_locked_cancel": ("black_window", "second_message", "late_second_message_5s",
                           "no_window", "nameless_message"),
    "view_locked_cancel_over_http": ("second_message", "late_second_message_5s", "no_window",
                                     "early_exit_0", "nameless_message"),
    "host_locked_right": ("black_window", "no_window"),
    "host_locked_wrong": ("black_window", "second_message", "no_window", "nameless_message"),
    "host_locked_cancel": ("black_window", "second_message", "no_window", "nameless_message"),
    # Headless, the answer is the exit status and the words on standard error.
    "host_headless_locked_wrong": ("early_exit_0", "no_window"),
    "host_headless_locked_cancel": ("early_exit_0", "no_window"),
    "host_headless_locked_right": ("early_exit_0", "no_window"),
    # The picture is written under a limit that allows the decode; refused in words under one
    # that does not.
    "view_decode_memory_headless": ("early_exit_0", "no_window"),
}
