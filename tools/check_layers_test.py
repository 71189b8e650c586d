#!/usr/bin/env python3
"""Tests of check_layers.py on small planted source trees."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent / "check_layers.py"
ORDER = ["platform", "core", "strings", "screen", "input", "frames", "render", "statements",
         "app", "access", "x11", "process"]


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
            "render/renderer.cpp": '#include "frames/frame_pool.h"\n#include "input/mouse.h"\n',
            "x11/window_host.cpp": '#include "render/renderer.h"\n#include "app/application.h"\n',
            "main.cpp": '#include "process/process_entry.h"\n#include "app/application.h"\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_a_planted_upward_include_fails_naming_file_and_line(self):
        code, out = run({
            "render/renderer.cpp": '#include "render/renderer.h"\n\n#include "x11/window_host.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("render/renderer.cpp:3: 'render' includes 'x11'", out)

    def test_every_rung_of_the_order_is_checked(self):
        for lower, upper in zip(ORDER, ORDER[1:]):
            with self.subTest(lower=lower, upper=upper):
                code, out = run({f"{lower}/a.cpp": f'#include "{upper}/b.h"\n'})
                self.assertEqual(code, 1)
                self.assertIn(f"{lower}/a.cpp:1:", out)

    def test_unknown_folders_fail(self):
        code, out = run({"display/a.cpp": "\n"})
        self.assertEqual(code, 1)
        self.assertIn("display", out)
        code, out = run({"core/a.cpp": '#include "display/b.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("core/a.cpp:1: includes from unknown folder 'display'", out)


class window_system_headers(unittest.TestCase):
    def test_allowed_in_platform_and_x11(self):
        allowed = {
            "platform/key_states.cpp": "#include <X11/Xlib.h>\n",
            "platform/message_box.cpp": "#include <SDL2/SDL.h>\n",
            "x11/gl_backend.cpp": "#include <GL/glew.h>\n#include <GL/glx.h>\n",
            "x11/window_system.h": "#include <GL/freeglut.h>\n",
            "x11/compose.cpp": "#include <xkbcommon/xkbcommon-compose.h>\n",
        }
        self.assertEqual(run(allowed), (0, ""))

    def test_a_planted_header_anywhere_else_fails(self):
        cases = [("render/renderer.cpp", "<GL/gl.h>"), ("core/errors.cpp", "<SDL2/SDL.h>"),
                 ("input/keyboard.cpp", "<X11/keysym.h>"), ("frames/frame_pass.cpp", "<GL/glx.h>"),
                 ("process/process_entry.cpp", "<SDL.h>"),
                 ("input/compose.cpp", "<xkbcommon/xkbcommon.h>")]
        for path, header in cases:
            with self.subTest(path=path, header=header):
                code, out = run({path: f"#include <cmath>\n#include {header}\n"})
                self.assertEqual(code, 1)
                self.assertIn(f"{path}:2: window-system header", out)


class accessibility_toolkit_headers(unittest.TestCase):
    def test_allowed_in_access_platform_and_x11(self):
        allowed = {
            "access/atk_module.cpp": "#include <atk/atk.h>\n#include <atk-bridge.h>\n"
                                     "#include <atspi/atspi.h>\n#include <glib-unix.h>\n",
            "access/bus.cpp": "#include <dbus/dbus.h>\n#include <gio/gio.h>\n",
            "platform/a.cpp": "#include <glib.h>\n",
            "x11/b.cpp": "#include <gobject/gobject.h>\n",
        }
        self.assertEqual(run(allowed), (0, ""))

    def test_a_planted_header_anywhere_else_fails(self):
        cases = [("screen/print.cpp", "<glib.h>"), ("process/process_entry.cpp", "<atk/atk.h>"),
                 ("render/renderer.cpp", "<dbus/dbus.h>"), ("app/application.cpp",
                                                             "<atk-bridge.h>")]
        for path, header in cases:
            with self.subTest(path=path, header=header):
                code, out = run({path: f"#include <cmath>\n#include {header}\n"})
                self.assertEqual(code, 1)
                self.assertIn(f"{path}:2: accessibility-toolkit header", out)

    def test_window_system_headers_stay_out_of_access(self):
        code, out = run({"access/a.cpp": "#include <X11/Xlib.h>\n"})
        self.assertEqual(code, 1)
        self.assertIn("access/a.cpp:1: window-system header", out)


class unit_direction(unittest.TestCase):
    def test_a_header_and_a_source_that_include_each_other_across_units_fail(self):
        # The renderer's timer called the window host, whose header included the renderer's.
        code, out = run({
            "render/renderer.h": "\n",
            "render/renderer.cpp": '#include "render/renderer.h"\n#include "render/host.h"\n',
            "render/host.h": '#include "render/renderer.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("units include each other in a circle", out)
        self.assertIn("render/host -> render/renderer -> render/host", out)

    def test_a_longer_circle_fails_and_a_chain_passes(self):
        chain = {
            "screen/a.cpp": '#include "screen/b.h"\n',
            "screen/b.cpp": '#include "screen/c.h"\n',
            "screen/c.h": "\n",
        }
        self.assertEqual(run(chain), (0, ""))
        circle = dict(chain, **{"screen/c.cpp": '#include "screen/a.h"\n'})
        code, out = run(circle)
        self.assertEqual(code, 1)
        self.assertIn("screen/a -> screen/b -> screen/c -> screen/a", out)


if __name__ == "__main__":
    unittest.main()
