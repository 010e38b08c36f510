"""One case's tools and findings: every failed check is kept and printed, so one run shows all
that is wrong, with what the programs wrote to their standard error.

Each check says which kinds of fault it sees (`sees`: the CHECK_KINDS of stand_in.py, such as
"picture" or "exit"), so that a run on a stand-in counts as caught only when a check that sees the
stand-in's fault (its SEEN_BY) fails, not when any check does."""

import traceback

from fixtures import Fixtures
from programs import Programs
from screen import Screen
from stand_in import CHECK_KINDS, SEEN_BY

# A case's exit status (run_case.py): it holds; a check failed; the desktop could not be made;
# the case broke on an error of its own; it cannot run here, in CI; it made no check; it cannot
# run here.
HELD, FAILED, NO_DESKTOP, BROKE, CANNOT_RUN_IN_CI, NO_CHECK, CANNOT_RUN = 0, 1, 2, 3, 4, 5, 77


class Skip(Exception):
    """The case cannot run on this machine (a peer it needs is missing)."""


def _kinds(sees):
    """The kinds `sees` names (one kind or several), checked: a kind misspelt would see nothing,
    and the case that names it would break only on the stand-in it was meant to catch."""
    kinds = (sees,) if isinstance(sees, str) else tuple(sees)
    unknown = [k for k in kinds if k not in CHECK_KINDS]
    if unknown:
        raise ValueError(f"unknown kinds of check {unknown} (known: {', '.join(CHECK_KINDS)})")
    return kinds


class Checks:
    """The checks a case makes and the kinds of fault each sees. With `stand_in`, the programs
    are that stand-in (stand_in.py), and all that is asked is that a check that sees its fault
    fails: the case ends there, or at a failed requirement; a failed check that does not see it
    is kept, and the case goes on."""

    def __init__(self, name, stand_in=None):
        self.name = name
        self.stand_in = stand_in
        self.seeing = set(SEEN_BY[stand_in]) if stand_in else set()
        # (what, kinds, held) of every check made, in order.
        self.made = []
        # (text, kinds) of every failed check.
        self.failures = []

    def check(self, holds, what, detail="", sees=()):
        """Records one check of the kinds `sees` and prints it at once (a case cut short by its
        time-out still shows how far it came); returns whether it held."""
        if holds:
            self.made.append((what, _kinds(sees), True))
            print(f"ok: {what}", flush=True)
        else:
            self.fail(what + (f": {detail}" if detail else ""), sees)
        return bool(holds)

    def fail(self, text, sees=()):
        """Records a check of the kinds `sees` that failed, as `text` tells."""
        kinds = _kinds(sees)
        self.made.append((text, kinds, False))
        self.failures.append((text, kinds))
        print(f"FAILED: {text}" + (f" [{', '.join(kinds)}]" if self.stand_in else ""),
              flush=True)
        if self.seeing.intersection(kinds):
            raise _Stop()

    def require(self, holds, what, detail="", sees=()):
        """A check the rest of the case depends on: the case ends here when it fails."""
        if not self.check(holds, what, detail, sees):
            raise _Stop()

    def caught(self):
        """The failed checks that see the stand-in's fault."""
        return [text for text, kinds in self.failures if self.seeing.intersection(kinds)]

    def sees_the_fault(self):
        """Whether a check made, held or failed, sees the stand-in's fault."""
        return any(self.seeing.intersection(kinds) for _, kinds, _ in self.made)

    def report(self):
        """Prints the count of checks; the case's exit status."""
        held = sum(1 for _, _, h in self.made if h)
        print(f"{held} checks held, {len(self.failures)} failed")
        if self.failures:
            return FAILED
        return HELD if self.made else NO_CHECK


class Case(Checks):
    """The checks of a case, and the tools it runs the programs with: on `desktop`, or with
    `stand_in` the stand-in in their place."""

    def __init__(self, name, desktop, build_dir, source_dir, stand_in=None):
        super().__init__(name, stand_in)
        self.desktop = desktop
        self.build = build_dir
        self.source = source_dir
        self.screen = Screen(desktop)
        self.fixtures = Fixtures(build_dir, source_dir, desktop)
        self.programs = Programs(build_dir, desktop, self.screen, stand_in)

    def report(self):
        code = super().report()
        if self.failures:
            for started in self.desktop.processes.started:
                err = started.stderr().strip()
                if err and started.name.startswith("tellura"):
                    print(f"--- {started.name} (pid {started.pid}) standard error:\n{err}")
        return code


class _Stop(Exception):
    """Ends a case after a failed requirement, or on a stand-in at a failed check that sees its
    fault; the failure is already recorded."""


def run_case(function, case):
    """Runs the case. A step that finds the programs wanting raises AssertionError, which
    counts as a failed check that sees no kind of fault; any other error is the case's own and
    goes on up."""
    try:
        function(case)
    except _Stop:
        pass
    except AssertionError:
        try:
            case.fail("the case stopped: " + traceback.format_exc())
        except _Stop:
            pass
