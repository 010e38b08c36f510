"""The runner's judgement of a case, without a desktop: cases that make their checks at once, run
as run_case.py runs them, on the programs and on a stand-in (black_window, whose fault only a
check of the kind "picture" sees).

    /usr/bin/python3 harness_test.py
"""

import contextlib
import io
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from case import FAILED, HELD, NO_CHECK, Checks  # noqa: E402
from run_case import play  # noqa: E402


def nothing(case):
    pass


def picture_fails(case):
    case.check(False, "the window shows the picture", sees="picture")


def picture_holds(case):
    case.check(True, "the window shows the picture", sees="picture")


def exit_fails(case):
    case.check(True, "the window shows the picture", sees="picture")
    case.check(False, "exit status 1", sees="exit")


def only_exit_fails(case):
    case.check(False, "exit status 1", sees="exit")


def unclaimed_fails(case):
    case.check(True, "the window shows the picture", sees="picture")
    case.check(False, "told within 20 s")


def exit_fails_then_picture(case):
    case.check(False, "exit status 1", sees="exit")
    case.check(False, "the window shows the picture", sees=("picture", "exit"))


def exit_required_before_picture(case):
    case.require(False, "exit status 0", sees="exit")
    case.check(False, "the window shows the picture", sees="picture")


def step_gives_up(case):
    case.check(True, "the window shows the picture", sees="picture")
    raise AssertionError("the window is gone")


def stops_at_picture(case):
    case.check(False, "the window shows the picture", sees="picture")
    raise RuntimeError("a case on a stand-in goes on past a failed check that sees its fault")


# A case, the stand-in it runs on (None: the programs), and what the runner must answer: the exit
# status and the words it says why in.
ROWS = [
    ("no check at all", nothing, None, NO_CHECK, "made no check"),
    ("no check at all, on the stand-in", nothing, "black_window", FAILED, "NOT CAUGHT"),
    ("a held case", picture_holds, None, HELD, "1 checks held"),
    ("a stand-in whose fault checks of several kinds see", exit_fails_then_picture,
     "no_window", HELD, "caught: c fails on the stand-in no_window at a check that sees its "
     "fault (window, picture, told, exit): exit status 1"),
    ("a failed check on the programs", exit_fails, None, FAILED, "FAILED"),
    ("only an unrelated check fails", exit_fails, "black_window", FAILED,
     "NOT CAUGHT: c fails only on checks that do not see its fault"),
    ("only a check that claims no kind fails", unclaimed_fails, "black_window", FAILED,
     "failed: told within 20 s [sees no kind]"),
    ("the seeing check fails", picture_fails, "black_window", HELD,
     "caught: c fails on the stand-in black_window at a check that sees its fault"),
    ("an unrelated check fails, then the seeing one", exit_fails_then_picture, "black_window",
     HELD, "caught"),
    ("an unrelated requirement fails before the seeing check", exit_required_before_picture,
     "black_window", FAILED, "failed: exit status 0 [exit]"),
    ("a step gives up, which sees no kind", step_gives_up, "black_window", FAILED,
     "NOT CAUGHT"),
    ("the case holds on the stand-in", picture_holds, "black_window", FAILED,
     "NOT CAUGHT: c holds"),
    ("the case ends at the check that sees the fault", stops_at_picture, "black_window", HELD,
     "caught"),
    ("no check the case makes sees the fault", only_exit_fails, "shifted_1px", FAILED,
     "none of the checks the case made sees the fault of shifted_1px"),
]


class Judgement(unittest.TestCase):
    def test_rows(self):
        for what, function, stand_in, status, words in ROWS:
            with self.subTest(what, stand_in=stand_in):
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    code = play(function, Checks("c", stand_in))
                self.assertEqual(code, status, out.getvalue())
                self.assertIn(words, out.getvalue())

    def test_unknown_kind_breaks_the_case(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = play(lambda case: case.check(True, "shown", sees="pictures"), Checks("c"))
        self.assertNotIn(code, (HELD, FAILED), out.getvalue())
        self.assertIn("unknown kinds of check ['pictures']", out.getvalue())


if __name__ == "__main__":
    unittest.main()
