"""Opens that fail and locked images: what the person is told, on the screen and in the exit
status, through the real GTK dialogs."""

import os
import re
import subprocess

import screen_reader
import steps

# The prompt's texts as the plug-in words them.
PROMPT = "This image is locked and requires a password in order to be opened."
NOT_CORRECT = "The password is not correct."
LOCKED_BLANK = "The image is opened without its password: its locked parts stay blank."
PASSWORD = "tellura-e2e"


def _missing_file(case):
    return ["/nonexistent.tif"], "nonexistent.tif", r"(?i)no such|not found|does not exist|exist"


def _http_404(case):
    base = steps.file_server(case)
    return [base + "/missing.wx4"], "missing.wx4", r"(?i)404|not found"


# What is opened, the name the message must give, and the words of its reason.
FAILED_OPENS = {"missing_file": _missing_file, "http_404": _http_404}


def failed_open_window(case, source):
    """tellura-view with a display: it says why, on the screen or on standard error, and ends
    with exit status 1 once its message is dismissed."""
    argv, name, reason = FAILED_OPENS[source](case)
    started = case.programs.view(*argv)
    said = steps.dismiss_messages_until_exit(case, started, seconds=60)
    code = started.wait(0)
    said.append(started.stderr())
    text = "\n".join(said)
    case.check(code == 1, f"tellura-view {argv[0]} exits with status 1", f"status {code}")
    case.check(name in text and re.search(reason, text),
               f"tellura-view {argv[0]} says why, naming {name}", repr(text))


def failed_open_headless(case, program, source):
    argv, name, reason = FAILED_OPENS[source](case)
    path = case.programs.view_path if program == "view" else case.programs.host_path
    snapshot = os.path.join(case.desktop.logs, "failed.png")
    args = argv if program == "view" else ["--src", argv[0]]
    code, _, err = case.programs.run([path, *args, "--headless", "--snapshot", snapshot, "--size",
                                      "320x240"], display=False)
    case.check(code == 1, f"{os.path.basename(path)} --headless {argv[0]} exits with status 1",
               f"status {code}")
    case.check(name in err and re.search(reason, err),
               f"{os.path.basename(path)} --headless {argv[0]} says why, naming {name}",
               repr(err))


def _password_dialog(case, started, seconds=60):
    """The password prompt as the screen reader reads it, or None."""
    return screen_reader.window(started.pid, "^Enter Password$", case.desktop.tool_env(),
                                seconds=seconds)


def locked_window(case, program, answer):
    """A locked image in a window: the prompt asks, a wrong password is refused three times and
    a cancel or the last refusal opens the image with its locked parts blank; the right
    password shows the picture."""
    locked = case.fixtures.generated_wx4("locked.wx4", PASSWORD)
    started, title = steps.start_program(case, program, locked)
    dialog = _password_dialog(case, started)
    case.require(dialog is not None, f"{program}: the password prompt shows")
    case.check(PROMPT in dialog.texts(), f"{program}: the prompt says the image is locked",
               repr(dialog.texts()))
    if answer == "cancel":
        steps.press_button(case, dialog, "Cancel")
    elif answer == "right":
        steps.type_into_dialog(case, started.pid, "^Enter Password$", PASSWORD)
    else:
        for attempt in range(3):
            steps.type_into_dialog(case, started.pid, "^Enter Password$", "not-" + PASSWORD)
            if attempt < 2:
                again = _password_dialog(case, started, seconds=20)
                case.require(again is not None, f"{program}: wrong password {attempt + 1} "
                             "brings the prompt back")
                case.check(NOT_CORRECT in again.texts(),
                           f"{program}: the prompt says the password is not correct",
                           repr(again.texts()))
        told = screen_reader.window(started.pid, "^Enter Password$", case.desktop.tool_env(),
                                    seconds=20)
        case.check(told is not None and LOCKED_BLANK in told.texts(),
                   f"{program}: after three wrong passwords it says the locked parts stay blank",
                   repr(told.texts() if told else None))
        if told is not None:
            steps.press_button(case, told, "OK")
    window = steps.wait_window(case, started, title)
    case.require(window, f"{program}: the window of the locked image shows",
                 f"no window titled {title!r}")
    twin = case.fixtures.generated_wx4("unlocked.wx4")
    right = steps.headless_picture(case, program, twin, window)
    same = steps.same_as_headless(case, window, right, f"locked-{answer}")
    if answer == "right":
        case.check(same is True,
                   f"{program}: with the right password the window shows the picture")
    else:
        case.check(same is False,
                   f"{program}: without the password the locked parts stay blank")


def locked_headless(case, answer):
    """tellura-host --headless with answers: a wrong password or a cancel is a failed open
    (non-zero exit); the right one writes the picture."""
    locked = case.fixtures.generated_wx4("locked.wx4", PASSWORD)
    answers = os.path.join(case.fixtures.dir, "answers.txt")
    lines = {"right": [f"dialog 1541 ok 1542={PASSWORD}"],
             "wrong": [f"dialog 1541 ok 1542=not-{PASSWORD}"] * 3 + ["message ok"],
             "cancel": ["dialog 1541 cancel"]}[answer]
    with open(answers, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = os.path.join(case.desktop.logs, f"locked-{answer}.png")
    code, _, err = case.programs.run([case.programs.host_path, "--headless", "--snapshot", out,
                                      "--size", "320x240", "--answers", answers, "--src",
                                      locked], display=False)
    if answer == "right":
        case.check(code == 0 and os.path.exists(out),
                   "tellura-host --headless with the right password writes the picture",
                   f"status {code}: {err}")
    else:
        case.check(code != 0, f"tellura-host --headless with a {answer} password fails",
                   f"status {code}: {err}")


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
            case.check(code == 0, f"DecodeMemoryLimitMB {limit}: the picture shows",
                       f"status {code}: {err}")
        else:
            case.check(code == 1 and OVER_DECODE_MEMORY in err and "DecodeMemoryLimitMB" in err
                       and "damaged" not in err,
                       f"DecodeMemoryLimitMB {limit}: tellura-view says the decode needs more "
                       "memory than the setting allows", f"status {code}: {err}")


CASES = {
    "view_missing_file": lambda c: failed_open_window(c, "missing_file"),
    "view_http_404": lambda c: failed_open_window(c, "http_404"),
    "view_missing_file_headless": lambda c: failed_open_headless(c, "view", "missing_file"),
    "host_http_404_headless": lambda c: failed_open_headless(c, "host", "http_404"),
    "view_locked_right": lambda c: locked_window(c, "view", "right"),
    "view_locked_wrong": lambda c: locked_window(c, "view", "wrong"),
    "view_locked_cancel": lambda c: locked_window(c, "view", "cancel"),
    "host_locked_right": lambda c: locked_window(c, "host", "right"),
    "host_locked_wrong": lambda c: locked_window(c, "host", "wrong"),
    "host_locked_cancel": lambda c: locked_window(c, "host", "cancel"),
    "host_headless_locked_wrong": lambda c: locked_headless(c, "wrong"),
    "host_headless_locked_cancel": lambda c: locked_headless(c, "cancel"),
    "host_headless_locked_right": lambda c: locked_headless(c, "right"),
    "view_decode_memory_headless": decode_memory_headless,
}
