#!/usr/bin/env python3
"""Tests of check_layers.py on small planted source trees."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent / "check_layers.py"


def run(files):
    """Writes files ({relative path: text}) under a fresh src folder and runs the check."""
    with tempfile.TemporaryDirectory() as top:
        root = pathlib.Path(top) / "src"
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout.replace(str(root) + "/", "")


class layer_order(unittest.TestCase):
    def test_downward_and_same_folder_includes_pass(self):
        code, out = run({
            "core/errors.cpp": '#include "core/errors.h"\n#include "platform/platform.h"\n',
            "display/renderer.cpp": '#include "input/keyboard.h"\n#include "screen/image.h"\n',
            "main.cpp": '#include "process/process_entry.h"\n#include "app/application.h"\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_a_planted_upward_include_fails_naming_file_and_line(self):
        code, out = run({
            "screen/print.cpp": '#include "screen/print.h"\n\n#include "display/renderer.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("screen/print.cpp:3: 'screen' includes 'display'", out)

    def test_every_rung_of_the_order_is_checked(self):
        cases = [("platform", "core"), ("core", "strings"), ("strings", "screen"),
                 ("screen", "input"), ("input", "display"), ("display", "statements"),
                 ("statements", "app"), ("app", "process")]
        for lower, upper in cases:
            with self.subTest(lower=lower, upper=upper):
                code, out = run({f"{lower}/a.cpp": f'#include "{upper}/b.h"\n'})
                self.assertEqual(code, 1)
                self.assertIn(f"{lower}/a.cpp:1:", out)

    def test_unknown_folders_fail(self):
        code, out = run({"runtime/a.cpp": "\n"})
        self.assertEqual(code, 1)
        self.assertIn("runtime", out)
        code, out = run({"core/a.cpp": '#include "runtime/b.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("core/a.cpp:1: includes from unknown folder 'runtime'", out)

    def test_window_system_headers_only_in_platform_and_the_window_host(self):
        allowed = {
            "platform/key_states.cpp": "#include <X11/Xlib.h>\n",
            "display/window_host_gl.cpp": "#include <GL/glew.h>\n",
            "display/window_host_system.h": "#include <GL/freeglut.h>\n",
        }
        self.assertEqual(run(allowed), (0, ""))
        code, out = run({"display/renderer.cpp": "#include <math.h>\n#include <GL/gl.h>\n"})
        self.assertEqual(code, 1)
        self.assertIn("display/renderer.cpp:2: window-system header", out)
        code, out = run({"core/errors.cpp": "#include <SDL2/SDL.h>\n"})
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main()
