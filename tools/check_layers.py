#!/usr/bin/env python3
"""Checks that the source files under src/ include in one direction only.

Four rules:

1. Folders are layers, in this order:

       platform < core < strings < screen < input < frames < render < statements < app
                < access < x11 < process

   A file may include its own folder and every folder below it; src/main.cpp may include
   anything.
2. Window-system headers (X11, GLX and GL, GLEW, freeglut, SDL, xkbcommon, xcb) are included
   only by the files of src/platform and src/x11.
3. Accessibility-toolkit headers (ATK and its bridge, AT-SPI, GLib, GObject, GIO, D-Bus) are
   included only by the files of src/access, src/platform and src/x11.
4. Inside the tree, units include in one direction: a unit is a header with its .cpp (the
   same path without the suffix), and no chain of includes may lead from a unit back to
   itself.

Every problem is printed as "FILE:LINE: why" and the exit status is 1.

    python3 tools/check_layers.py [SOURCE_ROOT]      (default: the src folder beside tools/)
"""

import pathlib
import re
import sys

LAYERS = ["platform", "core", "strings", "screen", "input", "frames", "render", "statements",
          "app", "access", "x11", "process"]
RUNG_OF = {folder: rung for rung, folder in enumerate(LAYERS)}
WINDOW_SYSTEM_FOLDERS = ("platform", "x11")
WINDOW_SYSTEM = re.compile(r"#\s*include\s*<(X11/|GL/|GLES|EGL/|SDL|xkbcommon/|xcb/)")
TOOLKIT_FOLDERS = ("access", "platform", "x11")
TOOLKIT = re.compile(r"#\s*include\s*<(atk/|atk-bridge|atspi/|glib|gio/|gobject/|dbus/)")
PROJECT = re.compile(r'#\s*include\s*"(([^"/]+)/[^"]+)"')


def source_files(root):
    for path in sorted(root.rglob("*")):
        if path.suffix in (".h", ".cpp", ".c") and path.is_file():
            yield path


def unit_of(relative):
    """The unit a file belongs to: its path without the suffix, as a string."""
    return str(relative.with_suffix(""))


def find_cycle(edges):
    """A list of units that lead back to the first one, or None when the graph has no cycle."""
    state = {}  # unit -> 1 while on the current path, 2 when done
    path = []

    def visit(unit):
        state[unit] = 1
        path.append(unit)
        for target in sorted(edges.get(unit, ())):
            if state.get(target) == 1:
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        path.pop()
        state[unit] = 2
        return None

    for unit in sorted(edges):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def check(root):
    """Returns the list of problems found under root, one "file:line: why" each."""
    problems = []
    edges = {}  # unit -> units it includes
    where = {}  # (unit, included unit) -> "file:line" of the first such include
    for path in source_files(root):
        relative = path.relative_to(root)
        layer = relative.parts[0] if len(relative.parts) > 1 else None
        if layer is not None and layer not in RUNG_OF:
            problems.append(f"{path}:1: folder '{layer}' is not one of the layers {LAYERS}")
            continue
        unit = unit_of(relative)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            text = line.strip()
            if WINDOW_SYSTEM.match(text) and (layer not in WINDOW_SYSTEM_FOLDERS):
                problems.append(f"{path}:{number}: window-system header outside src/platform "
                                f"and src/x11: {text}")
            if TOOLKIT.match(text) and (layer not in TOOLKIT_FOLDERS):
                problems.append(f"{path}:{number}: accessibility-toolkit header outside "
                                f"src/access, src/platform and src/x11: {text}")
            found = PROJECT.match(text)
            if not found:
                continue
            included, target = found.group(1), found.group(2)
            target_unit = unit_of(pathlib.Path(included))
            if target_unit != unit:
                edges.setdefault(unit, set()).add(target_unit)
                where.setdefault((unit, target_unit), f"{path}:{number}")
            if layer is None:
                continue
            if target not in RUNG_OF:
                problems.append(f"{path}:{number}: includes from unknown folder '{target}'")
            elif RUNG_OF[target] > RUNG_OF[layer]:
                problems.append(f"{path}:{number}: '{layer}' includes '{target}', a layer above "
                                f"it: {text}")
    cycle = find_cycle(edges)
    if cycle:
        first = where[(cycle[0], cycle[1])]
        problems.append(f"{first}: units include each other in a circle: " +
                        " -> ".join(cycle))
    return problems


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "src"
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    problems = check(root)
    for problem in problems:
        print(problem)
    sys.stdout.flush()
    if problems:
        print(f"{len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
