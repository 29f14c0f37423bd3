#!/usr/bin/python3
"""Runs scripts/check-layers on the fixture tree and checks its exact output.

    check_layers_test.py CHECKER

The fixture tree (fixtures/tree) holds one include of each kind: upward,
sideways, allowed sideways, downward, outside the converter's "only" list,
Qt outside hosts/qt, Qt inside hosts/qt, a commented-out include, one found
beside its file, a test that includes anything, and a private header
(*_internal.h) included from its folder, its folder's tests and another
folder.
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.join(HERE, "fixtures", "tree")
KNOWN = os.path.join(HERE, "fixtures", "known.txt")
CHECKER = None

ALL_VIOLATIONS = [
    "control/kestrin_ctrl.h:6: includes view/view_internal.h (private to view)",
    "editing/black_white.h:3: includes <QImage> (layer editing may not include Qt)",
    "pdf/tiff_to_pdf.h:4: includes platform/imaging/bitmap.h (layer pdf may not include platform/imaging)",
    "platform/files/paths.h:3: includes control/kestrin_ctrl.h (layer platform may not include layer control)",
    "view/view_members.h:5: includes editing/black_white.h (layer view may not include layer editing)",
]


def run(*arguments):
    result = subprocess.run([sys.executable, CHECKER, *arguments], capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines(), result.stderr.splitlines()


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def test_prints_each_violation_and_fails(self):
        status, out, err = run(TREE)
        self.assertEqual(out, ALL_VIOLATIONS)
        self.assertEqual(err, [])
        self.assertEqual(status, 1)

    def test_known_violations_are_left_out_and_stale_entries_named(self):
        status, out, err = run(TREE, "--known", KNOWN)
        self.assertEqual(out, [line for line in ALL_VIOLATIONS if not line.startswith("view/")])
        self.assertEqual(err, ["check-layers: no longer needed in the known list: "
                               "view/zoom.cpp -> control/kestrin_ctrl.h"])
        self.assertEqual(status, 1)

    def test_passes_when_every_violation_is_known(self):
        with open(os.path.join(self.tmp, "known.txt"), "w") as listing:
            for line in ALL_VIOLATIONS:
                source, rest = line.split(":", 1)
                included = rest.split(" includes ", 1)[1].split(" ", 1)[0]
                listing.write("%s -> %s\n" % (source, included))
        status, out, err = run(TREE, "--known", listing.name)
        self.assertEqual((status, out, err), (0, [], []))

    def test_count_summary(self):
        status, out, _ = run(TREE, "--known", KNOWN, "--list-upward")
        self.assertEqual(out, [
            "upward arrows: 2",
            "  platform         -> control              1 include (0 known)",
            "  view             -> editing              1 include (1 known)",
            "sideways arrows: 0",
            "restricted arrows: 1",
            "  pdf              -> platform/imaging     1 include (0 known)",
            "qt arrows: 1",
            "  editing          -> Qt                   1 include (0 known)",
            "private arrows: 1",
            "  control          -> view                 1 include (0 known)",
            "includes: 5 (1 known, 4 new)",
        ])
        self.assertEqual(status, 1)

    def test_malformed_known_line_is_an_error(self):
        with open(os.path.join(self.tmp, "bad.txt"), "w") as listing:
            listing.write("view/view_members.h editing/black_white.h\n")
        status, out, err = run(TREE, "--known", listing.name)
        self.assertNotEqual(status, 0)
        self.assertIn("bad.txt:1: expected 'file -> included'", "\n".join(err))


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
