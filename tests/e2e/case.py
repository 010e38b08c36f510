"""One case's tools and findings: every failed check is kept and printed, so one run shows all
that is wrong, with what the programs wrote to their standard error."""

import traceback

from fixtures import Fixtures
from programs import Programs
from screen import Screen


class Skip(Exception):
    """The case cannot run on this machine (a peer it needs is missing)."""


class Case:
    """With `stand_in`, the programs are that stand-in (stand_in.py) and the case ends at its
    first failed check: all that is asked then is that it fails."""

    def __init__(self, name, desktop, build_dir, source_dir, stand_in=None):
        self.name = name
        self.desktop = desktop
        self.build = build_dir
        self.source = source_dir
        self.screen = Screen(desktop)
        self.fixtures = Fixtures(build_dir, source_dir, desktop)
        self.programs = Programs(build_dir, desktop, self.screen, stand_in)
        self.stop_at_first_failure = stand_in is not None
        self.failures = []
        self.passed = []

    def check(self, holds, what, detail=""):
        """Records one check and prints it at once (a case cut short by its time-out still
        shows how far it came); returns whether it held."""
        if holds:
            self.passed.append(what)
            print(f"ok: {what}", flush=True)
        else:
            self.fail(what + (f": {detail}" if detail else ""))
        return bool(holds)

    def fail(self, text):
        self.failures.append(text)
        print(f"FAILED: {text}", flush=True)
        if self.stop_at_first_failure:
            raise _Stop()

    def require(self, holds, what, detail=""):
        """A check the rest of the case depends on: the case ends here when it fails."""
        if not self.check(holds, what, detail):
            raise _Stop()

    def report(self):
        print(f"{len(self.passed)} checks held, {len(self.failures)} failed")
        if self.failures:
            for started in self.desktop.processes.started:
                err = started.stderr().strip()
                if err and started.name.startswith("tellura"):
                    print(f"--- {started.name} (pid {started.pid}) standard error:\n{err}")
        return 1 if self.failures else 0


class _Stop(Exception):
    """Ends a case after a failed requirement; the failure is already recorded."""


def run_case(function, case):
    """Runs the case. A step that finds the programs wanting raises AssertionError, which
    counts as a failed check; any other error is the case's own and goes on up."""
    try:
        function(case)
    except _Stop:
        pass
    except AssertionError:
        try:
            case.fail("the case stopped: " + traceback.format_exc())
        except _Stop:
            pass
