"""The shipped programs, started as a user starts them: separate processes with nothing in
their environment but PATH, HOME, the XDG folders and DISPLAY."""

import os
import shlex
import subprocess

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in.py")


class Programs:
    """With `stand_in`, each program is that stand-in (stand_in.py) in its place: every way a
    case starts it, a registration included, reaches the stand-in."""

    def __init__(self, build_dir, desktop, screen, stand_in=None):
        self.build = build_dir
        self.desktop = desktop
        self.screen = screen
        self.view_path = os.path.join(build_dir, "tellura-view")
        self.host_path = os.path.join(build_dir, "tellura-host")
        if stand_in:
            folder = os.path.join(desktop.home, "stand-in")
            os.makedirs(folder)
            self.view_path = _stand_in_launcher(folder, stand_in, self.view_path, build_dir)
            self.host_path = _stand_in_launcher(folder, stand_in, self.host_path, build_dir)

    def start(self, name, argv):
        return self.desktop.processes.start(name, argv, env=self.desktop.user_env(),
                                            cwd=self.desktop.home)

    def view(self, *args):
        return self.start("tellura-view", [self.view_path, *args])

    def host(self, *args):
        return self.start("tellura-host", [self.host_path, *args])

    def run(self, argv, seconds=120, display=True, extra_env=None):
        """Runs a command to its end; (exit status, standard output, standard error).
        `extra_env` adds to the user's environment (a test setting of the programs)."""
        env = self.desktop.user_env()
        if not display:
            del env["DISPLAY"]
        env.update(extra_env or {})
        done = subprocess.run(argv, env=env, cwd=self.desktop.home, capture_output=True,
                              text=True, timeout=seconds, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout, done.stderr

    def headless_picture(self, program, args, size, name):
        """The headless picture of a view: the program's --headless --snapshot at `size`."""
        out = os.path.join(self.desktop.logs, f"headless-{name}.png")
        code, _, err = self.run([program, *args, "--headless", "--snapshot", out, "--size",
                                 f"{size[0]}x{size[1]}"], display=False)
        if code != 0:
            raise AssertionError(f"the headless picture of {name} failed ({code}): {err}")
        return out


class Window:
    """A program's window on the screen, found by its title. `owner` names the program to the
    screen reader when a launcher, not the case, started it."""

    def __init__(self, screen, started, title, seconds=30, owner=None):
        self.screen = screen
        self.started = started
        self.owner = owner if owner is not None else started.pid
        self.id = screen.wait_window(title, seconds, pid=started.pid if started else None)
        self.title_pattern = title

    def __bool__(self):
        return self.id is not None

    @property
    def title(self):
        return self.screen.title(self.id)

    def geometry(self):
        """The window's own area on the screen as (x, y, width, height)."""
        return self.screen.geometry(self.id)

    def settled_shot(self, name):
        return self.screen.settled_shot(self.id, name)


def _stand_in_launcher(folder, stand_in, program, build_dir):
    """A program of the same name in `folder` that runs the stand-in in place of `program`."""
    path = os.path.join(folder, os.path.basename(program))
    argv = ["/usr/bin/python3", STAND_IN, stand_in, program, build_dir, path]
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec " + " ".join(shlex.quote(a) for a in argv) + ' "$@"\n')
    os.chmod(path, 0o755)
    return path
