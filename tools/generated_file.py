"""The shared ending of the generators: write the generated source file, or with --check write
nothing and tell whether the committed file is what the generator makes.

Each generator runs as
  python3 tools/NAME.py [--check] [DATA_FOLDER]
where DATA_FOLDER (for the generators that read data) defaults to tools/data. With --check the
exit status is 1, and the first lines that differ are shown, when the committed file differs.
"""

import difflib
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA_FOLDER = ROOT / "tools" / "data"


def arguments(usage, reads_data):
    """(check, data folder) from the command line; exits with usage on anything else."""
    words = sys.argv[1:]
    check = words[:1] == ["--check"]
    if check:
        words = words[1:]
    if len(words) > (1 if reads_data else 0) or any(w.startswith("-") for w in words):
        sys.exit(usage)
    return check, pathlib.Path(words[0]) if words else DATA_FOLDER


def write_or_check(target, text, check, maker):
    """Writes text to target and returns 0; with check writes nothing and returns 0 when the
    committed target holds text, else 1 after showing how it differs."""
    name = target.relative_to(ROOT)
    if not check:
        target.write_text(text, encoding="utf-8")
        print("wrote", name)
        return 0
    committed = target.read_text(encoding="utf-8") if target.is_file() else ""
    if committed == text:
        return 0
    diff = difflib.unified_diff(committed.splitlines(True), text.splitlines(True),
                                "%s (committed)" % name, "%s (what %s makes)" % (name, maker))
    sys.stdout.writelines(list(diff)[:40])
    print("%s differs from what %s makes" % (name, maker))
    return 1
