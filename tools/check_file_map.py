#!/usr/bin/env python3
"""Checks that the README's file map names every file of src/ and names no file that is gone,
and that every unit-test file is named by what it tests.

The map is the table under the README's "### Files" heading. A row in bold names a folder
(`src/core`); the other rows name files of the folder above them in backticks: a name that
starts with "." is the name before it with another ending (`errors.h`, `.cpp`), and a name
with a "/" is a path from the repository's top (`src/main.cpp`).

A unit-test file tests/FOLDER_UNIT_test.cpp starts with a folder of src/ and goes on with a unit
of that folder (a file's name without its ending), alone or followed by "_" and more words
(`render_renderer_test.cpp`); a whole-program test starts with "e2e_".

Every problem is printed on a line of its own and the exit status is 1.

    python3 tools/check_file_map.py [REPOSITORY]      (default: the folder above tools/)
"""

import pathlib
import re
import sys

NAME = re.compile(r"`([^`]+)`")


def mapped_files(readme_text):
    """The paths (from the repository's top) that the file map names, or None without a map."""
    lines = readme_text.splitlines()
    try:
        start = lines.index("### Files")
    except ValueError:
        return None
    names, folder, in_table = set(), None, False
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        if not line.startswith("|"):
            if in_table:
                break
            continue
        in_table = True
        first_cell = line.split("|")[1].strip()
        heading = re.fullmatch(r"\*\*`(src/[^`]+)`\*\*", first_cell)
        if heading:
            folder = heading.group(1)
            continue
        previous = None
        for name in NAME.findall(first_cell):
            if name.startswith(".") and previous:
                name = previous.rsplit(".", 1)[0] + name
            previous = name
            names.add(name if "/" in name or folder is None else f"{folder}/{name}")
    return names


def test_name_problems(repository):
    """Problems with the names of tests/*_test.cpp against the folders and units of src/."""
    repository = pathlib.Path(repository)
    folders = {p.name: {f.name.split(".", 1)[0] for f in p.iterdir() if f.is_file()}
               for p in (repository / "src").iterdir() if p.is_dir()}
    problems = []
    tests = repository / "tests"
    for path in sorted(tests.glob("*_test.cpp")) if tests.is_dir() else []:
        stem = path.name[:-len("_test.cpp")]
        if stem.startswith("e2e_") and len(stem) > len("e2e_"):
            continue
        matches = [f for f in folders if stem.startswith(f + "_")]
        if not matches:
            problems.append(f"tests/{path.name}: its name starts with no folder of src/ (nor e2e_)")
            continue
        folder = max(matches, key=len)
        rest = stem[len(folder) + 1:]
        if not any(rest == unit or rest.startswith(unit + "_") for unit in folders[folder]):
            problems.append(f"tests/{path.name}: '{rest}' names no unit of src/{folder}")
    return problems


def check(repository):
    repository = pathlib.Path(repository)
    names = mapped_files((repository / "README.md").read_text())
    if names is None:
        return ["README.md: no '### Files' table"]
    present = {str(p.relative_to(repository)) for p in (repository / "src").rglob("*")
               if p.is_file()}
    problems = [f"README.md: the file map does not name {path}" for path in sorted(present - names)]
    problems += [f"README.md: the file map names {path}, which does not exist"
                 for path in sorted(names - present)]
    return problems + test_name_problems(repository)


def main():
    default = pathlib.Path(__file__).resolve().parent.parent
    problems = check(sys.argv[1] if len(sys.argv) > 1 else default)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
