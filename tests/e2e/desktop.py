"""The desktop a case runs on: an X server without a screen (Xvfb), a small window manager
(openbox) and the accessibility bus that screen readers read from, in a fresh home.

The runner itself runs under dbus-run-session; the programs under test get no D-Bus address:
GTK finds the accessibility bus through the X root window's AT_SPI_BUS property, as on a
desktop.
"""

import os
import select
import shutil
import subprocess
import tempfile
import time

from processes import Processes

SCREEN = (1280, 1024)
# How long each part of the desktop may take to start: on a machine loaded by a parallel build or
# test run, Xvfb alone (which compiles its keymap before it reports) has taken over 20 s. A case's
# own time-out bounds the whole.
SETUP_SECONDS = 60
SETUP_TRIES = 3
# Enough for a program's windows; the window manager places them.
_SYSTEM_PATH = "/usr/local/bin:/usr/bin:/bin"


class SetupError(Exception):
    """The desktop could not be made: not a finding about the programs."""


class Desktop:
    def __init__(self, keep_dir=None):
        self.home = tempfile.mkdtemp(prefix="tellura-e2e-")
        self.logs = os.path.join(self.home, "logs")
        os.makedirs(self.logs)
        self.processes = Processes(self.logs)
        self.display = None
        self.keep_dir = keep_dir

    def __enter__(self):
        try:
            self._start_x()
            self._start_window_manager()
            self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        self.processes.close()
        if self.keep_dir:
            shutil.rmtree(self.keep_dir, ignore_errors=True)
            shutil.copytree(self.logs, self.keep_dir)
        shutil.rmtree(self.home, ignore_errors=True)

    # The environment a user's programs see: nothing but these.
    def user_env(self):
        runtime = os.path.join(self.home, "run")
        for folder in (".config", ".local/share", ".cache", "run"):
            os.makedirs(os.path.join(self.home, folder), mode=0o700, exist_ok=True)
        return {
            "PATH": _SYSTEM_PATH,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.display,
        }

    # Our own helpers (xdotool, import, the accessibility reader) also get the session bus, on
    # which the reader finds the accessibility bus.
    def tool_env(self):
        env = self.user_env()
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        return env

    def _start_x(self):
        """Starts Xvfb, again when one ends before it reports its display (two servers that pick
        a display at once may both try the same one)."""
        ended = []
        for _ in range(SETUP_TRIES):
            started, number = self._try_x()
            if number:
                self.display = ":" + number
                return
            if started.wait(0) is None:
                raise SetupError(f"Xvfb did not report a display within {SETUP_SECONDS} s; it "
                                 "still runs (the machine may be overloaded)")
            ended.append(f"status {started.wait(0)}: {started.stderr().strip()[-500:]!r}")
        raise SetupError(f"Xvfb ended {SETUP_TRIES} times before it reported a display: " +
                         "; ".join(ended))

    def _try_x(self):
        """One Xvfb: the process and the display number it reported (empty when it ended or
        reported none in time)."""
        read_fd, write_fd = os.pipe()
        try:
            started = self.processes.start(
                "Xvfb",
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                env={"PATH": _SYSTEM_PATH}, pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            return started, _read_line(read_fd, SETUP_SECONDS)
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

    def _start_window_manager(self):
        self.processes.start("openbox", ["openbox", "--sm-disable"], env=self.user_env())
        deadline = time.monotonic() + SETUP_SECONDS
        while time.monotonic() < deadline:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                   env=self.user_env(), capture_output=True, text=True)
            if "window id" in probe.stdout:
                return
            time.sleep(0.1)
        raise SetupError(f"openbox did not start within {SETUP_SECONDS} s")

    def _start_accessibility_bus(self):
        self.processes.start("at-spi-bus-launcher",
                             ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                             env=self.tool_env())
        deadline = time.monotonic() + SETUP_SECONDS
        while time.monotonic() < deadline:
            probe = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], env=self.user_env(),
                                   capture_output=True, text=True)
            if "unix:" in probe.stdout:
                return
            time.sleep(0.1)
        raise SetupError(f"the accessibility bus did not start within {SETUP_SECONDS} s")


def _read_line(fd, seconds):
    data = b""
    deadline = time.monotonic() + seconds
    while not data.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            chunk = os.read(fd, 64)
            if not chunk:
                break
            data += chunk
    return data.decode().strip()
