#!/usr/bin/env python3
"""Tests of check_file_map.py on a small planted repository."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent / "check_file_map.py"

README = """# Demo

### Files

| file | what it holds |
| --- | --- |
| **`src/core`** | **core** |
| `errors.h`, `.cpp` | errors |
| `shared_flags.h` | flags |
| `src/main.cpp` | main |

## Next section
"""


def run(files, readme=README):
    with tempfile.TemporaryDirectory() as top:
        root = pathlib.Path(top)
        (root / "README.md").write_text(readme)
        for name in files:
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("\n")
        done = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout


class file_map(unittest.TestCase):
    tree = ["src/core/errors.h", "src/core/errors.cpp", "src/core/shared_flags.h", "src/main.cpp"]

    def test_a_map_of_every_file_passes(self):
        self.assertEqual(run(self.tree), (0, ""))

    def test_a_file_left_out_of_the_map_fails(self):
        code, out = run(self.tree + ["src/core/time_base.cpp"])
        self.assertEqual(code, 1)
        self.assertIn("does not name src/core/time_base.cpp", out)

    def test_a_mapped_file_that_is_gone_fails(self):
        code, out = run([f for f in self.tree if not f.endswith("errors.cpp")])
        self.assertEqual(code, 1)
        self.assertIn("names src/core/errors.cpp, which does not exist", out)

    def test_test_files_named_by_folder_and_unit_pass(self):
        tests = ["tests/core_errors_test.cpp", "tests/core_shared_flags_more_words_test.cpp",
                 "tests/e2e_anything_test.cpp", "tests/support/helper.cpp"]
        self.assertEqual(run(self.tree + tests), (0, ""))

    def test_test_files_with_a_wrong_name_fail(self):
        rows = [
            ("tests/keyboard_errors_test.cpp", "starts with no folder of src/"),
            ("tests/core_lists_test.cpp", "'lists' names no unit of src/core"),
            ("tests/core_test.cpp", "starts with no folder of src/"),
            ("tests/core_errorsx_test.cpp", "'errorsx' names no unit of src/core"),
            ("tests/e2e__test.cpp", "starts with no folder of src/"),
        ]
        for name, why in rows:
            with self.subTest(name=name):
                code, out = run(self.tree + [name])
                self.assertEqual(code, 1)
                self.assertIn(f"{name}: ", out)
                self.assertIn(why, out)

    def test_a_readme_without_a_map_fails(self):
        code, out = run(self.tree, readme="# Demo\n")
        self.assertEqual(code, 1)
        self.assertIn("no '### Files' table", out)


if __name__ == "__main__":
    unittest.main()
