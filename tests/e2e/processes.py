"""Processes of one case: every one the case starts is ended when the case ends, on any path.

The runner becomes a subreaper, so a program that a launcher started and left behind (gio open,
xdg-open, D-Bus autolaunch) becomes our child too, and dies with the rest. Each process is
ended by its own id, never by name.
"""

import ctypes
import os
import signal
import subprocess
import time

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def adopt_orphans():
    """Ends this process with its parent (a time-out of CTest kills the parent) and makes it the
    reaper of what its descendants leave behind."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1)
    signal.signal(signal.SIGTERM, _exit_on_term)


def _exit_on_term(signum, frame):
    # Unwinds through the case's `with` blocks, which end what it started.
    raise SystemExit(128 + signum)


class Started:
    """One started process; its output goes to files the case may read."""

    def __init__(self, name, popen, out_path, err_path):
        self.name = name
        self.popen = popen
        self.out_path = out_path
        self.err_path = err_path

    @property
    def pid(self):
        return self.popen.pid

    def wait(self, seconds):
        """The exit status, or None when it is still running after `seconds`."""
        try:
            return self.popen.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def stdout(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()


class Processes:
    """Starts processes in sessions of their own and ends all of them, and the orphans adopted
    meanwhile, when closed."""

    def __init__(self, log_dir):
        self.log_dir = log_dir
        self.started = []

    def start(self, name, argv, env, cwd=None, pass_fds=()):
        index = len(self.started)
        out_path = os.path.join(self.log_dir, f"{index:02d}-{name}.out")
        err_path = os.path.join(self.log_dir, f"{index:02d}-{name}.err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            popen = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=err, start_new_session=True, pass_fds=pass_fds,
                                     preexec_fn=_die_with_parent)
        started = Started(name, popen, out_path, err_path)
        self.started.append(started)
        return started

    def stop(self, started, seconds=3):
        """Ends one process (SIGTERM, then SIGKILL) and what it started in its session."""
        if started.popen.poll() is None:
            _signal_group(started.pid, signal.SIGTERM)
            if started.wait(seconds) is None:
                _signal_group(started.pid, signal.SIGKILL)
                started.wait(seconds)
        # Whatever it left running in its session goes too.
        _signal_group(started.pid, signal.SIGKILL)

    def close(self):
        for started in reversed(self.started):
            self.stop(started)
        _end_adopted()


def _signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except ProcessLookupError:
        pass


def _children():
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces: fields after the last ')'.
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == me:
            found.append(int(entry))
    return found


def running(pid):
    """Whether process `pid` is still running (an ended child not yet waited for is not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:].split()[0] != "Z"


def _end_adopted():
    """Ends the children left: the orphans adopted as subreaper, each by its id."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = _children()
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 3
        while pids and time.monotonic() < deadline:
            pids = [pid for pid in pids if _reap(pid)]
            time.sleep(0.05)


def _reap(pid):
    """True while `pid` still runs."""
    try:
        done, _ = os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        return False
    return done == 0
