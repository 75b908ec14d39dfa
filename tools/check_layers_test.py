#!/usr/bin/env python3
"""Runs tools/check-layers on the real tree and on small fixture trees that break one rule each.

Each case starts from the same fixture (a table of four folders and two libraries that every
file keeps to), changes a few files, and must get the exact lines and exit status below.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check-layers")
ROOT = os.path.dirname(HERE)

HACKING = """# Fixture

Folders, lowest first.

| folder | holds | may use |
|---|---|---|
| `a/` | the lowest | nothing |
| `b/` | above a | a, zlib |
| `tests/` | tests | everything |
| `fuzz/` | targets | the library under test |
| `tools/` | scripts | — |

| library | headers | CMake targets |
|---|---|---|
| zlib | `<zlib.h>` | `ZLIB::ZLIB` |
| GoogleTest | `<gtest/...>` | `GTest::gtest` |
"""
A_ROW = "(HACKING.md:7)"
B_ROW = "(HACKING.md:8)"
FUZZ_ROW = "(HACKING.md:10)"

FIXTURE = {
    "HACKING.md": HACKING,
    "a/CMakeLists.txt": "repofeed_library(a SRCS x.cc)\nrepofeed_test(a_test SRCS x_test.cc DEPS repofeed_a)\n",
    "a/x.h": "#pragma once\n#include <string>\n",
    "a/x.cc": '#include "a/x.h"\n\n#include <sys/mman.h>\n#include <emmintrin.h>\n#include <vector>\n',
    "a/x_test.cc": '#include "a/x.h"\n#include "tests/support.h"\n#include <gtest/gtest.h>\n',
    "b/CMakeLists.txt": "# b/ - above a.\nrepofeed_library(b SRCS y.cc\n  PUBLIC repofeed_a\n  PRIVATE ZLIB::ZLIB)\n",
    "b/y.h": '#pragma once\n#include "a/x.h"\n',
    "b/y.cc": '#include "b/y.h"\n  #  include <zlib.h>\n',
    "tests/support.h": "#include <gtest/gtest.h>\n",
    "tests/t.cc": '#include "b/y.h"\n#include "tests/support.h"\n',
    "fuzz/CMakeLists.txt": "function(repofeed_fuzz name)\nendfunction()\nrepofeed_fuzz(y_fuzz repofeed_b)\n",
    "fuzz/y_fuzz.cc": '#include "a/x.h"\n#include "b/y.h"\n#include "fuzz/check.h"\n#include <zlib.h>\n',
    "fuzz/check.h": '#include "a/x.h"\n',
    "tools/gen.py": "print('not C++')\n",
}

CASES = [
    # name, files changed (None: removed), exit status, lines printed
    ("the fixture keeps every rule", {}, 0, []),
    ("an include of a folder above", {"a/x.cc": '#include "a/x.h"\n#include "b/y.h"\n'}, 1,
     [f'a/x.cc:2: #include "b/y.h": a/ may use nothing {A_ROW}']),
    ("an include of a folder with no row", {"b/y.cc": '#include "c/z.h"\n'}, 1,
     [f'b/y.cc:1: #include "c/z.h": b/ may use a, zlib {B_ROW}']),
    ("a library the row does not name", {"a/x.h": "#pragma once\n#include <zlib.h>\n"}, 1,
     [f"a/x.h:2: #include <zlib.h> is zlib's: a/ may use nothing {A_ROW}"]),
    ("the test library in a product file", {"b/y.cc": "#include <gtest/gtest.h>\n"}, 1,
     [f"b/y.cc:1: #include <gtest/gtest.h> is GoogleTest's: b/ may use a, zlib {B_ROW}"]),
    ("a header of no library the table knows", {"b/y.cc": "#include <fmt/core.h>\n#include <gumbo.h>\n"}, 1,
     ["b/y.cc:1: #include <fmt/core.h> is a header of no library in HACKING.md's library table, "
      "nor of the standard library or the system",
      "b/y.cc:2: #include <gumbo.h> is a header of no library in HACKING.md's library table, "
      "nor of the standard library or the system"]),
    ("a system header the library table claims is that library's",
     {"HACKING.md": HACKING + "| landlock | `<linux/landlock.h>` | — |\n",
      "a/x.cc": "#include <linux/landlock.h>\n#include <linux/filter.h>\n"}, 1,
     [f"a/x.cc:1: #include <linux/landlock.h> is landlock's: a/ may use nothing {A_ROW}"]),
    ("a project header without its folder", {"b/y.cc": '#include "y.h"\n'}, 1,
     ['b/y.cc:1: #include "y.h": name a project header by its folder']),
    ("a test beside the code follows the tests/ row",
     {"a/x_test.cc": '#include "b/y.h"\n#include <zlib.h>\n#include <gtest/gtest.h>\n'}, 0, []),
    ("a link to a folder above", {"a/CMakeLists.txt": "repofeed_library(a SRCS x.cc\n  PRIVATE repofeed_b)\n"}, 1,
     [f"a/CMakeLists.txt:1: links repofeed_b: a/ may use nothing {A_ROW}"]),
    ("a link to a library the row does not name",
     {"a/CMakeLists.txt": "add_executable(a_tool main.cc)\ntarget_link_libraries(a_tool PRIVATE ZLIB::ZLIB)\n"}, 1,
     [f"a/CMakeLists.txt:2: links ZLIB::ZLIB: a/ may use nothing {A_ROW}"]),
    ("a PUBLIC dependency no header includes",
     {"b/CMakeLists.txt": "repofeed_library(b SRCS y.cc PUBLIC repofeed_a ZLIB::ZLIB)\n"}, 1,
     ["b/CMakeLists.txt:1: ZLIB::ZLIB is PUBLIC, but no header of b/ includes it: make it PRIVATE"]),
    ("a PRIVATE dependency a header includes",
     {"b/CMakeLists.txt": "repofeed_library(b SRCS y.cc PRIVATE repofeed_a ZLIB::ZLIB)\n"}, 1,
     ["b/CMakeLists.txt:1: repofeed_a is PRIVATE, but b/y.h:2 includes it: make it PUBLIC"]),
    ("dependencies not marked PUBLIC or PRIVATE",
     {"b/CMakeLists.txt": "repofeed_library(b SRCS y.cc DEPS repofeed_a ZLIB::ZLIB)\n"}, 1,
     ["b/CMakeLists.txt:1: repofeed_library(b ...) takes SRCS, PUBLIC and PRIVATE, not DEPS",
      "b/CMakeLists.txt:1: b/y.cc:2 includes zlib, which repofeed_library(b ...) does not link: "
      "add ZLIB::ZLIB PRIVATE",
      "b/CMakeLists.txt:1: b/y.h:2 includes a, which repofeed_library(b ...) does not link: "
      "add repofeed_a PUBLIC"]),
    ("a library named after another folder",
     {"b/CMakeLists.txt": "repofeed_library(c SRCS y.cc PUBLIC repofeed_a PRIVATE ZLIB::ZLIB)\n"}, 1,
     ["b/CMakeLists.txt:1: the library of b/ is repofeed_library(b ...)"]),
    ("a row that names a folder below it",
     {"HACKING.md": HACKING.replace("| `a/` | the lowest | nothing |", "| `a/` | the lowest | b |")}, 1,
     ["HACKING.md:7: a/ names b/, which is not above it"]),
    ("a row that names what does not exist",
     {"HACKING.md": HACKING.replace("| a, zlib |", "| a, zlib, gumbo |")}, 1,
     ["HACKING.md:8: 'gumbo' is neither a folder with a row nor a library"]),
    ("a row for a folder that is not there", {"a/": None, "b/y.h": "#pragma once\n",
                                              "b/CMakeLists.txt": "repofeed_library(b SRCS y.cc PRIVATE ZLIB::ZLIB)\n",
                                              "fuzz/y_fuzz.cc": "\n", "fuzz/check.h": "\n"}, 1,
     ["HACKING.md:7: a/ has a row but is not in the tree"]),
    ("a folder of sources without a row", {"c/z.cc": "int z;\n"}, 1,
     ["c/: holds C++ sources but has no row in HACKING.md's table"]),
    ("a fuzz target reaches only what its library may",
     {"fuzz/CMakeLists.txt": "repofeed_fuzz(y_fuzz repofeed_a)\nrepofeed_fuzz(z_fuzz repofeed_b)\n",
      "fuzz/z_fuzz.cc": "\n"}, 1,
     [f'fuzz/y_fuzz.cc:2: #include "b/y.h": fuzz/ may use the library under test {FUZZ_ROW}',
      f"fuzz/y_fuzz.cc:4: #include <zlib.h> is zlib's: fuzz/ may use the library under test {FUZZ_ROW}"]),
    ("a shared fuzz header reaches only what every target may",
     {"fuzz/CMakeLists.txt": "repofeed_fuzz(y_fuzz repofeed_b)\nrepofeed_fuzz(z_fuzz repofeed_a)\n",
      "fuzz/z_fuzz.cc": "\n", "fuzz/check.h": '#include "b/y.h"\n'}, 1,
     [f'fuzz/check.h:1: #include "b/y.h": fuzz/ may use the library under test {FUZZ_ROW}']),
    ("a file of a fuzz target that lists it",
     {"fuzz/CMakeLists.txt": "add_executable(y_fuzz y_fuzz.cc oracle.cc)\n"
                             "target_link_libraries(y_fuzz PRIVATE repofeed_b)\n",
      "fuzz/oracle.cc": '#include "b/y.h"\n'}, 0, []),
    ("a fuzz source no target builds", {"fuzz/stray.cc": '#include "a/x.h"\n'}, 1,
     ["fuzz/stray.cc:1: no program in fuzz/CMakeLists.txt is named after it or lists it, "
      "so it has no library under test"]),
    ("a row may name libraries after the library under test",
     {"HACKING.md": HACKING.replace("| the library under test |", "| the library under test, GoogleTest |"),
      "fuzz/y_fuzz.cc": "#include <gtest/gtest.h>\n"}, 0, []),
]


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        if text is None:
            shutil.rmtree(full) if path.endswith("/") else os.remove(full)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines(), done.stderr


class CheckLayers(unittest.TestCase):
    def test_fixture_cases(self):
        for name, changes, want_status, want_lines in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write(root, FIXTURE)
                write(root, changes)
                status, lines, stderr = run(root)
                self.assertEqual(want_lines, lines)
                self.assertEqual(want_status, status, stderr)

    def test_unreadable_tables(self):
        cases = [
            ("no folder table", "# nothing here\n", "HACKING.md: no | folder | holds | may use | table"),
            ("a folder row without a folder", HACKING.replace("| `a/` | the lowest | nothing |", "| a | x | nothing |"),
             "HACKING.md:7: a folder row is | `name/` | holds | may use |"),
            ("a library without headers", HACKING.replace("| zlib | `<zlib.h>` |", "| zlib | zlib.h |"),
             "HACKING.md:15: library zlib names no header"),
        ]
        for name, hacking, want in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write(root, FIXTURE)
                write(root, {"HACKING.md": hacking})
                status, lines, stderr = run(root)
                self.assertEqual(2, status)
                self.assertEqual([], lines)
                self.assertIn(want.replace("HACKING.md", os.path.join(root, "HACKING.md")), stderr)

    def test_the_tree_keeps_its_table(self):
        status, lines, stderr = run(ROOT)
        self.assertEqual([], lines)
        self.assertEqual(0, status, stderr)


if __name__ == "__main__":
    unittest.main()
