#!/usr/bin/env python3
"""Makes the manual page docs/vorlix.6 from the README, so that both say the same.

The page's DESCRIPTION is the first paragraph of the README's "What it is", its REQUIREMENTS,
USAGE and EXIT STATUS are the README's "What it needs", "Using it" and "Exit codes"; its
OPTIONS are --help and --version; the version is the project's, from CMakeLists.txt.

The README's Markdown is the little these sections use: paragraphs, "- " items (continued by
indented lines), **bold**, `code`, a two-column table and ``` blocks.

Run from anywhere:
  python3 tools/make_man_page.py           writes docs/vorlix.6
  python3 tools/make_man_page.py --check   writes nothing; exit status 1 when the committed
                                           page differs from what the script makes
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
CMAKE_LISTS = ROOT / "CMakeLists.txt"
PAGE = ROOT / "docs" / "vorlix.6"

# Characters of the README that roff names.
SPECIAL_CHARACTERS = {"×": r"\(mu", "→": r"\(->", "…": "...", "ä": r"\(:a", "ö": r"\(:o",
                      "ü": r"\(:u", "ß": r"\(ss", "§": r"\(sc", "°": r"\(de", "â": r"\(^a"}


def section(readme, title):
    """The text under the README's "## title" up to the next heading of that level."""
    match = re.search(r"^## " + re.escape(title) + r"\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if match is None:
        sys.exit("%s has no section %r" % (README, title))
    return match.group(1).strip("\n")


def escaped(text):
    """Plain text as roff text: backslashes and the README's special characters."""
    text = text.replace("\\", r"\e")
    for character, name in SPECIAL_CHARACTERS.items():
        text = text.replace(character, name)
    if any(ord(c) > 127 for c in text):
        sys.exit("no roff name for a character in: %s" % text)
    return text


def inline(text):
    """A line of Markdown as roff: **bold** and `code` in bold, minus signs in code escaped."""
    out = []
    for part in re.split(r"(\*\*[^*]+\*\*|`[^`]+`)", text):
        if part.startswith("**"):
            out.append(r"\fB" + escaped(part[2:-2]) + r"\fR")
        elif part.startswith("`"):
            out.append(r"\fB" + escaped(part[1:-1]).replace("-", r"\-") + r"\fR")
        else:
            out.append(escaped(part))
    line = "".join(out)
    # A line that starts with a dot or a quote would be read as a request.
    return r"\&" + line if line[:1] in (".", "'") else line


def blocks(markdown):
    """The Markdown as (kind, lines) blocks: paragraph, item, table, code."""
    found = []
    lines = markdown.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            end = lines.index("```", i + 1)
            found.append(("code", lines[i + 1:end]))
            i = end + 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                cells = [c.strip() for c in lines[i].strip("|").split("|")]
                if not all(re.fullmatch(r"-+", c) for c in cells):
                    rows.append(cells)
                i += 1
            found.append(("table", rows[1:]))  # the first row names the columns
        elif line.startswith("- "):
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  "):
                item.append(lines[i].strip())
                i += 1
            found.append(("item", item))
        else:
            paragraph = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("- ", "|", "```")):
                paragraph.append(lines[i])
                i += 1
            found.append(("paragraph", paragraph))
    return found


def roff(markdown):
    out = []
    for kind, lines in blocks(markdown):
        if kind == "paragraph":
            out += [".PP"] + [inline(l) for l in lines]
        elif kind == "item":
            out += [r".IP \(bu 2"] + [inline(l) for l in lines]
        elif kind == "table":
            for first, second in lines:
                out += [".TP", ".B " + escaped(first), inline(second)]
        elif kind == "code":
            out += [".PP", ".RS", ".nf"] + [inline(l) for l in lines] + [".fi", ".RE"]
    return out


def page():
    readme = README.read_text()
    version = re.search(r"project\(vorlix VERSION ([0-9.]+)", CMAKE_LISTS.read_text())
    if version is None:
        sys.exit("%s names no version" % CMAKE_LISTS)
    what_it_is = section(readme, "What it is").split("\n\n")[0]
    lines = [
        r'.\" Made by tools/make_man_page.py from README.md; do not edit.',
        '.TH VORLIX 6 "" "vorlix %s" "Games"' % version.group(1),
        ".SH NAME",
        r"vorlix \- German toy operating system on a PC colour text screen",
        ".SH SYNOPSIS",
        ".B vorlix",
        r".RB [ \-\-help " + '" | "' + r" \-\-version ]",
        ".SH DESCRIPTION",
    ]
    lines += roff(what_it_is)
    lines += [".SH REQUIREMENTS"] + roff(section(readme, "What it needs"))
    lines += [
        ".SH OPTIONS",
        ".TP",
        r".B \-\-help",
        "Prints a short usage on standard output and ends with exit code 0.",
        ".TP",
        r".B \-\-version",
        "Prints the version on standard output and ends with exit code 0.",
        ".PP",
        "Either must be the only argument; neither needs a display. Any other arguments are",
        "kept for the program.",
        ".SH USAGE",
    ]
    lines += roff(section(readme, "Using it"))
    lines += [".SH EXIT STATUS"] + roff(section(readme, "Exit codes"))
    return "\n".join(lines) + "\n"


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit(__doc__)
    text = page()
    if check:
        if not PAGE.is_file() or PAGE.read_text() != text:
            print("%s differs from what tools/make_man_page.py makes" % PAGE.relative_to(ROOT))
            return 1
        return 0
    PAGE.write_text(text)
    print("wrote", PAGE.relative_to(ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
