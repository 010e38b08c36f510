#!/usr/bin/python3
"""tellura-host as a user starts it, under a window manager: the screen shows the control.

Usage: host_window_screen.py TELLURA_HOST SAMPLE.wx4 (on a display, e.g. under xvfb-run).

Each way in (either face from the command line, a page with the <object> tag, a page with an
<embed>) starts the built program under `env -i` with only PATH, HOME, the XDG folders and
DISPLAY, with openbox running. The window's picture, read back from the X server, must show the
headless snapshot of the same source and size between the tool bar and the status bar, and must
follow the window when it is resized. The Image Properties dialog shows the image in its preview.
"""

import contextlib
import os
import subprocess
import sys
import tempfile
import time

# The end-to-end suite's reader of the pictures ImageMagick writes.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from screen import Picture  # noqa: E402

WIDTH, HEIGHT = 480, 360


def read_ppm(data):
    """(width, height, rows of RGB bytes) of a binary PPM."""
    shown = Picture.from_ppm(data)
    stride = shown.width * 3
    return shown.width, shown.height, [shown.rgb[y * stride:(y + 1) * stride]
                                       for y in range(shown.height)]


def picture(source, env):
    """A PNG file or an X window ("0x...") as PPM rows, through ImageMagick."""
    if source.startswith("0x"):
        command = ["import", "-window", source, "-depth", "8", "ppm:-"]
    else:
        command = ["convert", source, "-depth", "8", "ppm:-"]
    done = subprocess.run(command, env=env, capture_output=True, timeout=60)
    if done.returncode != 0 or not done.stdout:
        return None
    return read_ppm(done.stdout)


def block_difference(screen, expected, dy, dx):
    """Mean absolute difference of `expected`'s central block placed at (dx, dy) on `screen`."""
    _, _, rows = expected
    _, _, shown = screen
    total = count = 0
    for y in range(60, 240, 3):
        want = rows[y]
        if y + dy >= len(shown):
            return 255
        have = shown[y + dy]
        for x in range(60 * 3, 420 * 3, 9):
            if x + dx * 3 >= len(have):
                return 255
            total += abs(want[x] - have[x + dx * 3])
            count += 1
    return total / count


def best_match(screen, expected, dx_range):
    """The smallest block difference over the vertical offsets a tool bar may take."""
    return min(block_difference(screen, expected, dy, dx)
               for dy in range(0, 64) for dx in dx_range)


def distinct_colours(rows):
    return len({rows[y][x:x + 3] for y in range(0, len(rows), 4)
                for x in range(0, len(rows[0]), 12)})


def wait_for_window(title, env, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                               env=env, capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return "0x%x" % int(ids[0])
        time.sleep(0.2)
    return None


def settled_picture(window, env, expected, dx_range, limit=60):
    """The window's picture once it shows the expected image (or the last one when it never does)."""
    end = time.monotonic() + limit
    shown = None
    while time.monotonic() < end:
        shown = picture(window, env)
        if shown and best_match(shown, expected, dx_range) < 6:
            return shown
        time.sleep(0.5)
    return shown


def main():
    host, sample = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home")
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": os.environ["DISPLAY"],
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache"),
               "XDG_RUNTIME_DIR": os.path.join(tmp, "run")}
        # xvfb-run's server takes only the clients that show its cookie.
        if "XAUTHORITY" in os.environ:
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[folder], mode=0o700)
        page_object = os.path.join(tmp, "object.html")
        with open(page_object, "w") as out:
            out.write('<html><body><object classid="CLSID:2B033ED4-0D43-4CD2-8958-8897DF39B90B"'
                      ' width="%d" height="%d"><param name="src" value="%s"></object>'
                      "</body></html>\n" % (WIDTH, HEIGHT, sample))
        page_embed = os.path.join(tmp, "embed.html")
        with open(page_embed, "w") as out:
            out.write('<html><body><embed src="%s" type="image/x-wavix-image" width="%d"'
                      ' height="%d"></body></html>\n' % (sample, WIDTH, HEIGHT))

        size = ["--size", "%dx%d" % (WIDTH, HEIGHT)]
        headless = os.path.join(tmp, "headless.png")
        made = subprocess.run(["env", "-i"] + ["%s=%s" % item for item in env.items()] +
                              [host, "--headless", "--snapshot", headless, "--src", sample] + size,
                              capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            print("headless snapshot failed:", made.stdout, made.stderr)
            return 1
        expected = picture(headless, env)
        if expected is None or distinct_colours(expected[2]) < 8:
            print("the headless snapshot shows no image")
            return 1

        manager = subprocess.Popen(["env", "-i"] + ["%s=%s" % item for item in env.items()] +
                                   ["openbox"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            end = time.monotonic() + 60
            while time.monotonic() < end:
                check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                       capture_output=True, text=True)
                if "window id" in check.stdout:
                    break
                time.sleep(0.2)
            cases = [
                ("activex", ["--src", sample], "terrain.wx4"),
                ("npapi", ["--face", "npapi", "--src", sample], "terrain.wx4"),
                ("object page", [page_object], "object.html"),
                ("embed page", ["--face", "npapi", page_embed], "embed.html"),
            ]
            for name, arguments, title in cases:
                failure = run_case(host, env, arguments + size, title, expected)
                if failure:
                    failures.append("%s: %s" % (name, failure))
            failure = run_properties(host, env, ["--src", sample] + size, expected)
            if failure:
                failures.append("image properties: %s" % failure)
        finally:
            manager.terminate()
            manager.wait(timeout=30)
    for failure in failures:
        print("FAILED", failure)
    return 1 if failures else 0


@contextlib.contextmanager
def started(host, env, arguments):
    """The host running with `arguments` under `env` alone, ended when the block ends."""
    program = subprocess.Popen(["env", "-i"] + ["%s=%s" % item for item in env.items()] +
                               [host] + arguments, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        yield program
    finally:
        program.terminate()
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def run_case(host, env, arguments, title, expected):
    with started(host, env, arguments):
        window = wait_for_window(title, env)
        if window is None:
            return "no window titled %s" % title
        geometry = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True,
                                  text=True).stdout
        if "Width: 0" in geometry or "Height: 0" in geometry:
            return "the window has no size"
        shown = settled_picture(window, env, expected, range(0, 1))
        if shown is None:
            return "the window's picture could not be read"
        if distinct_colours(shown[2]) < 8:
            return "the window shows no image (%d colours)" % distinct_colours(shown[2])
        difference = best_match(shown, expected, range(0, 1))
        if difference >= 6:
            return "the window does not show the headless picture (difference %.1f)" % difference
        # A wider window: the control follows it, the image stays fitted in the middle.
        subprocess.run(["xdotool", "windowsize", window, str(WIDTH + 160), str(HEIGHT)], env=env,
                       check=True)
        grown = settled_picture(window, env, expected, range(80, 81))
        if grown is None or grown[0] != WIDTH + 160:
            return "the window did not grow"
        difference = best_match(grown, expected, range(80, 81))
        if difference >= 6:
            return "the grown window does not show the image (difference %.1f)" % difference
        return None


def run_properties(host, env, arguments, expected):
    """The Image Properties dialog, chosen from the context menu, shows the image in its preview."""
    with started(host, env, arguments):
        window = wait_for_window("terrain.wx4", env)
        if window is None or settled_picture(window, env, expected, range(0, 1)) is None:
            return "the control's window did not show"
        # The menu's fourth item from the bottom, reached from its end. Keys typed before the
        # menu shows reach the control instead, which a loaded machine may take seconds to show:
        # the menu is asked for again, after a longer wait, when no dialog comes.
        dialog = None
        for wait in (1, 3, 10):
            subprocess.run(["xdotool", "mousemove", "--window", window, str(WIDTH // 2),
                            str(HEIGHT // 2), "click", "3"], env=env, check=True)
            time.sleep(wait)
            subprocess.run(["xdotool", "key", "Up", "Up", "Up", "Up", "Return"], env=env,
                           check=True)
            dialog = wait_for_window("Image Properties", env, limit=20)
            if dialog is not None:
                break
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        if dialog is None:
            return "no Image Properties dialog"
        # All of it on the screen, which is what the server gives back of it.
        subprocess.run(["xdotool", "windowmove", dialog, "0", "0"], env=env, check=True)
        end = time.monotonic() + 20
        colours = 0
        while time.monotonic() < end:
            shown = picture(dialog, env)
            if shown:
                width, _, rows = shown
                # The preview sits right of the notebook; its text and buttons are grey.
                colours = sum(1 for row in rows for x in range(width * 2 // 3, width, 2)
                              if max(row[x * 3:x * 3 + 3]) - min(row[x * 3:x * 3 + 3]) > 40)
                if colours > 1000:
                    return None
            time.sleep(0.5)
        return "the preview shows no image (%d coloured pixels)" % colours


if __name__ == "__main__":
    sys.exit(main())
