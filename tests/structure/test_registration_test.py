#!/usr/bin/python3
"""Checks how the build tree registers its tests with CTest.

    test_registration_test.py CTEST BUILD_DIR ENVIRONMENT OFFICE_TESTS

Every test carries a label and the ENVIRONMENT entry that keeps the offices'
profile template in the build tree (a test registered with an empty label
once took "ENVIRONMENT" as its label and ran without its environment); the
tests that start an office (listed in OFFICE_TESTS by the build) take a slot
of the office resource, and the resource spec file the build tree names has
enough slots for each of them.
"""

import fnmatch
import json
import os
import re
import subprocess
import sys
import unittest

CTEST = BUILD_DIR = ENVIRONMENT = OFFICE_TESTS = None
_tests = None


def registered_tests():
    """The build tree's tests, as `ctest --show-only=json-v1` describes them."""
    global _tests
    if _tests is None:
        shown = subprocess.run([CTEST, "-N", "--show-only=json-v1"], cwd=BUILD_DIR, check=True,
                               capture_output=True, text=True)
        _tests = json.loads(shown.stdout)["tests"]
    return _tests


def properties(test):
    return {entry["name"]: entry["value"] for entry in test.get("properties", [])}


def office_slots_asked(test):
    """The office slots a test asks for in all, 0 without RESOURCE_GROUPS."""
    groups = properties(test).get("RESOURCE_GROUPS", [])
    return sum(requirement["slots"] for group in groups for requirement in group["requirements"]
               if requirement[".type"] == "office")


def gtest_filter_matches(name, test_filter):
    """GoogleTest's --gtest_filter: positive patterns, then '-' and negative ones."""
    positive, _, negative = test_filter.partition("-")
    patterns = [pattern for pattern in positive.split(":") if pattern] or ["*"]
    return (any(fnmatch.fnmatchcase(name, pattern) for pattern in patterns)
            and not any(fnmatch.fnmatchcase(name, pattern) for pattern in negative.split(":") if pattern))


def gtest_name(test):
    for argument in test.get("command", [])[1:]:
        if argument.startswith("--gtest_filter="):
            return argument[len("--gtest_filter="):]
    return None


class Registration(unittest.TestCase):
    def test_every_test_has_a_label_that_is_no_property_name(self):
        for test in registered_tests():
            with self.subTest(test=test["name"]):
                labels = properties(test).get("LABELS", [])
                self.assertTrue(labels, "no label")
                for label in labels:
                    self.assertTrue(label.strip(), "an empty label")
                    self.assertFalse(re.fullmatch(r"[A-Z][A-Z0-9_]*", label),
                                      f"the label '{label}' is a property's name: a value before it was empty")

    def test_every_test_runs_with_the_build_trees_office_profile_cache(self):
        for test in registered_tests():
            with self.subTest(test=test["name"]):
                self.assertIn(ENVIRONMENT, properties(test).get("ENVIRONMENT", []))

    def test_the_tests_that_start_an_office_take_an_office_slot(self):
        with open(OFFICE_TESTS) as listing:
            entries = [line.rstrip("\n") for line in listing if line.strip()]
        self.assertTrue(entries, f"{OFFICE_TESTS} names no test")
        tests = registered_tests()
        for entry in entries:
            with self.subTest(entry=entry):
                kind, rest = entry.split(" ", 1)
                if kind == "program":
                    # The path may hold spaces, the filter does not.
                    program, test_filter = rest.rsplit(" ", 1)
                    named = [test for test in tests
                             if test.get("command", [None])[0] == program
                             and gtest_filter_matches(gtest_name(test) or "", test_filter)]
                else:
                    self.assertEqual(kind, "test")
                    named = [test for test in tests if test["name"] == rest]
                self.assertTrue(named, "no registered test is named so")
                for test in named:
                    self.assertGreaterEqual(office_slots_asked(test), 1, test["name"])

    def test_the_resource_spec_file_holds_every_office_slot_asked_for(self):
        with open(os.path.join(BUILD_DIR, "CTestTestfile.cmake")) as testfile:
            named = re.search(r'set\(CTEST_RESOURCE_SPEC_FILE "([^"]+)"\)', testfile.read())
        self.assertIsNotNone(named, "the build tree's CTestTestfile.cmake names no resource spec file")
        with open(named.group(1)) as spec_file:
            spec = json.load(spec_file)
        self.assertEqual(spec["version"]["major"], 1)
        slots = sum(int(resource["slots"]) for resource in spec["local"][0].get("office", []))
        self.assertGreaterEqual(slots, 1)
        for test in registered_tests():
            with self.subTest(test=test["name"]):
                self.assertLessEqual(office_slots_asked(test), slots)

    def test_the_gtest_filter_reading(self):
        rows = [
            ("A.b", "*", True),
            ("A.b", "A.*", True),
            ("A.b", "B.*", False),
            ("A.b", "-A.*", False),
            ("B.c", "-A.*", True),
            ("A.b", "A.*:B.*-A.b", False),
            ("B.c", "A.*:B.*-A.b", True),
            ("ImageFileTest.LibreOfficeX", "ImageFileTest.LibreOffice*", True),
        ]
        for name, test_filter, expected in rows:
            with self.subTest(name=name, filter=test_filter):
                self.assertEqual(gtest_filter_matches(name, test_filter), expected)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    CTEST, BUILD_DIR, ENVIRONMENT, OFFICE_TESTS = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)
