"""What a screen reader reads from the programs' windows, over AT-SPI.

GTK publishes its widgets on the accessibility bus; this reads the tree as Orca would: the
windows of an application, with the role, name, text and place on the screen of each object.
Each read runs in a process of its own with a time-out, so an application that does not answer
cannot hang the case (a blocked D-Bus call would not even let a signal through), and nothing
read before is cached.

    /usr/bin/python3 screen_reader.py
reads one OWNER a line (a process id or a program's name, followed by " chars" for the place of
each character of the texts too) and answers with the windows of OWNER as one line of JSON, and
whether OWNER answered at all.

A program whose window has stopped answering (its UI thread hangs) answers no call: each call
then waits out CALL_MILLISECONDS, and a wait for one of its windows ends once it has answered
nothing for UNANSWERED_SECONDS in a row, where a window still to come would be waited on for the
wait's whole time. A window that answers nothing that long is one a person takes for hung.
"""

import atexit
import json
import os
import re
import select
import subprocess
import sys
import time

from processes import running

# How long one call to a program may take before it counts as unanswered. The accessibility
# library's own limit is shorter (0.8 s), but grows to 15 s for a program it has just met, and a
# reading process is new to every program: without this, each read of a program that never
# answers would take 15 s.
CALL_MILLISECONDS = 3000
# How long a program may go without answering a read before a wait for its windows gives up: a
# window that answers nothing for so long is hung, not late, as a desktop's window manager
# judges it (GNOME's marks a window that has not answered its ping for 5 s as not responding).
# A program under load answers within a second or two.
UNANSWERED_SECONDS = 5

_TEXT_ROLES = {"label", "status bar", "text", "alert", "password text", "entry"}
_WINDOW_ROLES = {"frame", "dialog", "window", "alert", "file chooser"}


class Node:
    """One accessible object as read."""

    def __init__(self, record):
        self.role = record["role"]
        self.name = record["name"]
        self.text = record["text"]
        self.extents = tuple(record["extents"])
        self.showing = record["showing"]
        # The font a text shows in, as Pango names it ("Sans 9"); None when not told.
        self.font = record.get("font")
        # (x, width) on the screen of each character of the text, when asked for.
        self.chars = [tuple(c) for c in record.get("chars", ())]
        self.children = [Node(child) for child in record["children"]]

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def texts(self):
        """The texts of the showing labels, status bars and text fields, in tree order."""
        found = []
        for node in self.walk():
            if node.showing and node.role in _TEXT_ROLES:
                shown = node.text if node.text is not None else node.name
                if shown:
                    found.append(shown)
        return found

    def find_all(self, role=None, name=None):
        return [node for node in self.walk()
                if (not role or node.role == role) and
                (not name or re.search(name, node.name or ""))]

    def find(self, role=None, name=None):
        found = self.find_all(role, name)
        return found[0] if found else None

    def centre(self):
        x, y, w, h = self.extents
        return x + w // 2, y + h // 2


class _Reader:
    """The reading process, started once per case and asked one question per line; restarted
    when it does not answer in time. It keeps, for each owner, since when the owner has answered
    no read (None while it answers)."""

    def __init__(self):
        self.process = None
        self.env = None
        self.unanswered_since = {}

    def record(self, owner, answered):
        if answered:
            self.unanswered_since[owner] = None
        elif self.unanswered_since.get(owner) is None:
            self.unanswered_since[owner] = time.monotonic()

    def ask(self, owner, env, seconds, chars=False):
        if self.process is None or self.process.poll() is not None or self.env != env:
            self.close()
            self.env = env
            self.process = subprocess.Popen(
                ["/usr/bin/python3", "-B", os.path.abspath(__file__)], env=env, text=True,
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.process.stdin.write(f"{owner}{' chars' if chars else ''}\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            self.close()
            return None
        ready, _, _ = select.select([self.process.stdout], [], [], seconds)
        line = self.process.stdout.readline() if ready else ""
        if not line:
            self.close()
            return None
        return json.loads(line)

    def close(self):
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.process = None


_reader = _Reader()
atexit.register(_reader.close)


def windows(owner, env, seconds=20, chars=False):
    """The top-level windows of `owner` (a process id or a program's name) as read now; empty
    when it has none on the bus or does not answer in time."""
    reply = _reader.ask(owner, env, seconds, chars)
    _reader.record(owner, reply is not None and reply["answered"])
    return [Node(record) for record in (reply or {}).get("windows", [])]


def unanswered_for(owner):
    """How long `owner` has answered no read, in seconds; 0 while it answers, or when it is
    not on the bus (not started yet, or a program that shows nothing to read)."""
    since = _reader.unanswered_since.get(owner)
    return 0 if since is None else time.monotonic() - since


def hung(owner):
    """Whether `owner` has answered no read for UNANSWERED_SECONDS: a wait for its windows
    ends then."""
    return unanswered_for(owner) >= UNANSWERED_SECONDS


def window(owner, title, env, seconds=20, chars=False):
    """The window of `owner` whose name matches `title`, waiting up to `seconds`; None if none
    shows, at once when `owner` is a process that has ended. With `chars`, each text's nodes
    carry the places of its characters."""
    deadline = time.monotonic() + seconds
    while True:
        for node in windows(owner, env, chars=chars):
            if re.search(title, node.name):
                return node
        if time.monotonic() >= deadline or (isinstance(owner, int) and not running(owner)) or \
                hung(owner):
            return None
        time.sleep(0.2)


def wait_texts(owner, title, env, accept, seconds=10):
    """Reads the texts of the window titled `title` until `accept(texts)` holds; returns the
    last texts read (the caller checks them)."""
    deadline = time.monotonic() + seconds
    while True:
        node = window(owner, title, env, seconds=0)
        texts = node.texts() if node else []
        if accept(texts) or time.monotonic() >= deadline or hung(owner):
            return texts
        time.sleep(0.1)


# The reading process.
def _read(accessible, Atspi, chars, depth=0):
    role = accessible.get_role_name()
    record = {"role": role, "name": accessible.get_name() or "", "text": None,
              "extents": [0, 0, 0, 0], "showing": False, "children": []}
    states = accessible.get_state_set()
    record["showing"] = bool(states.contains(Atspi.StateType.SHOWING))
    if role in _TEXT_ROLES:
        text = accessible.get_text_iface()
        if text is not None:
            count = text.get_character_count()
            record["text"] = text.get_text(0, count)
            shown = text.get_default_attributes() or {}
            if "family-name" in shown and "size" in shown:
                record["font"] = f"{shown['family-name']} {shown['size']}"
            if chars and record["showing"]:
                places = (text.get_character_extents(i, Atspi.CoordType.SCREEN)
                          for i in range(count))
                record["chars"] = [[r.x, r.width] for r in places]
    component = accessible.get_component_iface()
    if component is not None:
        r = component.get_extents(Atspi.CoordType.SCREEN)
        record["extents"] = [r.x, r.y, r.width, r.height]
    if depth < 40:
        for i in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(i)
            if child is not None:
                record["children"].append(_read(child, Atspi, chars, depth + 1))
    return record


def _windows_of(owner, Atspi, GLib, chars):
    # The bus's events (new windows, changed texts) are taken in, and what was cached of the
    # last read is dropped: every read asks the application afresh.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    found = []
    # Whether the owner answered: it did unless a call to it failed (it is not on the bus, or
    # not yet, says nothing of that).
    answered = True
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            mine = (str(app.get_process_id()) == owner if owner.isdigit() else
                    app.get_name() == owner)
            if not mine:
                continue
            app.clear_cache()
            count = app.get_child_count()
            # The library tells a call that was not answered in time by a count of -1.
            if count < 0:
                answered = False
            for j in range(count):
                child = app.get_child_at_index(j)
                if child is not None and child.get_role_name() in _WINDOW_ROLES:
                    found.append(_read(child, Atspi, chars))
        except GLib.Error:
            answered = False
            continue
    return {"windows": found, "answered": answered}


def _main():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
    Atspi.init()
    # No grace for a program newly met (-1): every call has the same limit.
    Atspi.set_timeout(CALL_MILLISECONDS, -1)
    for line in sys.stdin:
        owner, _, extra = line.strip().partition(" ")
        print(json.dumps(_windows_of(owner, Atspi, GLib, extra == "chars")), flush=True)


if __name__ == "__main__":
    _main()
