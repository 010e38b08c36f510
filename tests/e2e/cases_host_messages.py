"""tellura-host with a display on an image that opens but shows only in part, through either
face: the tiles of a truncated file that cannot be read, and a locked image whose password is
cancelled; through the ActiveX face, an image whose world file is a FIFO, which is never waited
on. One message over the window, titled as the host's failures are, names the source (and the
world file left out) and says why; the window stays, and once it is closed the host ends with
exit status 1."""

import os
import re

import screen_reader
import steps

# The title of the message over an image shown in part.
SHOWN_IN_PART_TITLE = "Couldn't show whole image"
PASSWORD = "tellura-e2e"


def _truncated(case):
    """A WX4 file cut short after its header: it opens, and its tiles cannot be read."""
    whole = case.fixtures.generated_wx4("whole.wx4")
    with open(whole, "rb") as f:
        data = f.read()
    path = case.fixtures.path("tiles.wx4")
    with open(path, "wb") as f:
        f.write(data[:2000])
    return path


def _locked(case):
    return case.fixtures.generated_wx4("locked.wx4", PASSWORD)


def _world_file_fifo(case):
    """A WX4 file whose world file is a FIFO that no one ever writes."""
    path = case.fixtures.generated_wx4("placed.wx4")
    os.mkfifo(case.fixtures.path("placed.w4w"))
    return path


# What the host opens, the words its message must say, and what standard error says.
SOURCES = {
    "truncated": (_truncated, "tiles.wx4", r"the Wavix file is truncated or damaged",
                  r"not shown whole: the Wavix file is truncated or damaged"),
    "locked_cancel": (_locked, "locked.wx4",
                      r"the image is opened without its password: its locked parts stay blank",
                      r"not shown whole: the image is locked and no password was given"),
    "world_file_fifo": (_world_file_fifo, "placed.wx4",
                        r"its world file \S*/placed\.w4w is left out: it is a FIFO, not a "
                        r"regular file",
                        r"not shown whole: its world file \S*/placed\.w4w is left out: it is a "
                        r"FIFO"),
}
# The faces each source is shown through.
FACES = {"truncated": ("activex", "npapi"), "locked_cancel": ("activex", "npapi"),
         "world_file_fifo": ("activex",)}


def shown_in_part(case, kind, face):
    make, name, words, err_words = SOURCES[kind]
    source = make(case)
    started = case.programs.host("--face", face, "--src", source, "--size", "640x480")
    env = case.desktop.tool_env()
    if kind == "locked_cancel":
        prompt = screen_reader.window(started.pid, "^Enter Password$", env, seconds=60)
        # Found by the screen reader, which a window that stops answering does not answer.
        case.require(prompt is not None, f"{face} {kind}: the password prompt shows",
                     sees=("window", "answers"))
        steps.press_button(case, prompt, "Cancel")
    told_in_part(case, started, "host", source, f"{face} {kind}", name, words, err_words)


def told_in_part(case, started, program, source, what, name, words, err_words):
    """`program` ("view" or "host"), started on `source` with a display, shows one message over
    its window, titled SHOWN_IN_PART_TITLE, that names `name` and says why (`words`); the window
    stays, and once it is closed the program ends with exit status 1, its standard error saying
    why too (`err_words`). Each check is labelled with `what`."""
    told = steps.dismiss_messages(case, started, at_most=1)
    # Read by the screen reader, which a window that stops answering does not answer.
    case.check(len(told) == 1, f"{what}: one message tells it", repr(told),
               sees=("told", "answers"))
    first = told[0].split("\n") if told else [""]
    case.check(first[0] == SHOWN_IN_PART_TITLE,
               f"{what}: the message is titled {SHOWN_IN_PART_TITLE!r}", repr(first[0]),
               sees="told")
    text = " ".join(first[1:])
    case.check(name in text and re.search(words, text),
               f"{what}: the message names {name} and says why", repr(text), sees="told")
    # The image shows all the same: the window stays until it is closed.
    window = steps.wait_window(case, started, steps.title_of(program, source), seconds=10)
    case.require(window and started.wait(0) is None,
                 f"{what}: the window stays once the message is dismissed",
                 f"status {started.wait(0)}", sees="window")
    case.screen.shot(window.id, re.sub(r"\W+", "-", what))
    code = steps.close_with_keys(case, started, window)
    case.check(code == 1, f"{what}: closing the window ends tellura-{program} with exit status 1",
               f"status {code}", sees=("exit", "answers"))
    case.check(re.search(err_words, started.stderr()),
               f"{what}: standard error says why too", repr(started.stderr()), sees="told")
    if code is None:
        case.desktop.processes.stop(started)


CASES = {f"host_window_tells_{kind}_{face}": (lambda c, k=kind, f=face: shown_in_part(c, k, f))
         for kind in SOURCES for face in FACES[kind]}

# The message shows, once however late a second one would come, and the window stays until it
# is closed.
STAND_INS = {name: ("no_window", "early_exit_0", "frozen_window", "second_message",
                    "late_second_message", "late_second_message_5s")
             for name in CASES}
