"""A streamed WX2 image's local copy, kept from one run to the next, is the picture of the user
the server was told: behind a server that shows each user, and anyone who gives no user, a
picture of their own under one name, each program headless shows each one their own picture,
whoever viewed the image before them."""

import glob
import os
import re

from fixtures import first_line
from screen import Picture

NATIVE = {"TransportFormat": "native"}
SIZE = "320x240"
IMAGE = ["--wx2", "256x192x3"]
# The picture each user is shown: the image generated from a seed of its own. "" gives no user.
SEEDS = {"": 31, "alice": 32, "bob": 33}
# Who views the image, one run each, in turn.
ORDERS = [("alice, then bob", ("alice", "bob")),
          ("no user, then alice", ("", "alice")),
          ("alice, then no user", ("alice", ""))]
PROGRAMS = ("view", "host")


def _serve(case):
    """A test server for each user behind the proxy that passes each user's requests to theirs:
    the proxy's base URL, and each user's served container file."""
    bases, containers = {}, {}
    for user, seed in SEEDS.items():
        name = user or "anyone"
        containers[user] = case.fixtures.path(f"copies-{name}.wx3")
        server = case.desktop.processes.start(
            f"wavix-testserver-{name}",
            [case.fixtures.tool("wavix-testserver"), *IMAGE, "--seed", str(seed), "--out",
             containers[user]], env=case.desktop.user_env())
        bases[user] = re.match(r"https?://[^/]+", first_line(server)).group(0)
    proxy = case.desktop.processes.start(
        "user-proxy", ["/usr/bin/python3", "-B",
                       os.path.join(os.path.dirname(__file__), "user_proxy.py"), bases[""],
                       *(f"{user}={base}" for user, base in bases.items() if user)],
        env=case.desktop.user_env())
    return first_line(proxy), containers


def _snapshot(case, program, source, name):
    """The program's headless picture of `source`: (exit status, standard error, PNG path)."""
    out = os.path.join(case.desktop.logs, f"{name}.png")
    argv = [case.programs.view_path, source] if program == "view" else \
        [case.programs.host_path, "--src", source]
    code, _, err = case.programs.run(argv + ["--headless", "--snapshot", out, "--size", SIZE],
                                     display=False)
    return code, err.strip(), out


def _copies(case, image):
    """The local copies kept of the image named `image`."""
    cache = case.desktop.user_env()["XDG_CACHE_HOME"]
    return glob.glob(os.path.join(cache, "tellura", "wvxlets", "*", f"{image}=*.wvl"))


def each_their_own(case):
    """For each order of users and each program: each run exits 0 with the picture its user is
    served (that of the user's own container file), though the run before kept a copy of
    another user's picture under the image's name."""
    case.fixtures.store_settings(NATIVE)
    base, containers = _serve(case)
    for program in PROGRAMS:
        pictures = {}
        for user, container in containers.items():
            code, err, path = _snapshot(case, program, container, f"{program}-served-{user}")
            case.require(code == 0 and os.path.exists(path),
                         f"{program}: the served container of {user or 'no user'} shows",
                         f"status {code}: {err}", sees=("exit", "picture"))
            pictures[user] = Picture.load(path)
        case.require(pictures["alice"].differing(pictures["bob"]) > 0 and
                     pictures["alice"].differing(pictures[""]) > 0,
                     f"{program}: the users' pictures differ", sees="picture")
        for row, (label, users) in enumerate(ORDERS):
            image = f"copies-{program}-{row}"
            for turn, user in enumerate(users):
                who = f"{user}:secret-{turn}@" if user else ""
                url = re.sub(r"^http://", "http://" + who, base) + f"/getimage?cat=c&img={image}"
                code, err, path = _snapshot(case, program, url, f"{program}-{row}-{turn}")
                differing = pictures[user].differing(Picture.load(path)) \
                    if os.path.exists(path) else -1
                case.check(code == 0 and differing == 0,
                           f"{program}, {label}: {user or 'no user'} is shown their own "
                           "picture, exit 0", f"status {code}, {differing} pixels differ: {err!r}",
                           sees=("exit", "picture"))

                if turn == 0:
                    case.require(_copies(case, image), f"{program}, {label}: a local copy is kept")


CASES = {"stream_copies_of_each_user_their_own": each_their_own}

# Another picture shown with exit 0, as when one user's copy is shown to another.
STAND_INS = {name: ("short_picture_exit_0",) for name in CASES}
