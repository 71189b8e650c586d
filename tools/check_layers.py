#!/usr/bin/env python3
"""Checks that the folders under src/ include only downward, in this order:

    platform < core < strings < screen < input < display < statements < app < process

A file may include its own folder and every folder below it; src/main.cpp may include
anything. Window-system headers (<X11/...>, <GL/...>, <SDL2/...>) are included only by
src/platform and by the window host (src/display/window_host*).

Every include against these rules is printed as "FILE:LINE: why" and the exit status is 1.

    python3 tools/check_layers.py [SOURCE_ROOT]      (default: the src folder beside tools/)
"""

import pathlib
import re
import sys

LAYERS = ["platform", "core", "strings", "screen", "input", "display", "statements", "app",
          "process"]
WINDOW_SYSTEM = re.compile(r"#\s*include\s*<(X11|GL|SDL2)/")
PROJECT = re.compile(r'#\s*include\s*"([^"/]+)/[^"]+"')


def may_use_window_system(relative):
    parts = relative.parts
    return parts[0] == "platform" or (parts[0] == "display" and
                                      parts[-1].startswith("window_host"))


def check(root):
    """Returns the list of problems found under root, one "file:line: why" each."""
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c") or not path.is_file():
            continue
        relative = path.relative_to(root)
        layer = relative.parts[0] if len(relative.parts) > 1 else None
        if layer is not None and layer not in LAYERS:
            problems.append(f"{path}:1: folder '{layer}' is not one of the layers {LAYERS}")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if WINDOW_SYSTEM.match(line.strip()) and not may_use_window_system(relative):
                problems.append(f"{path}:{number}: window-system header outside src/platform "
                                f"and the window host: {line.strip()}")
            found = PROJECT.match(line.strip())
            if not found or layer is None:
                continue
            target = found.group(1)
            if target not in LAYERS:
                problems.append(f"{path}:{number}: includes from unknown folder '{target}'")
            elif LAYERS.index(target) > LAYERS.index(layer):
                problems.append(f"{path}:{number}: '{layer}' includes '{target}', a layer above "
                                f"it: {line.strip()}")
    return problems


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "src"
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
