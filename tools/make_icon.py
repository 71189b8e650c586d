#!/usr/bin/env python3
"""Makes the program's icon from its own VGA glyphs and colours.

The icon is two cells of the text screen on the VGA blue: a bright white "V" and a yellow "_"
cursor after it, 16 x 16 pixels at the font's own size and scaled by whole pixels for the
larger sizes, so that every size stays as sharp as the screen itself.

Reads the packed 8 x 16 glyphs and the default palette from src/screen/font_data.cpp and
writes desktop/icons/SIZExSIZE/vorlix.png for each of ICON_SIZES (installed under hicolor).
The window draws its own _NET_WM_ICON from the same glyphs in the same way
(src/x11/window_icon.cpp).

The PNGs use a palette and uncompressed (stored) deflate blocks, so that the same inputs give
the same bytes whatever zlib the machine has.

Run from anywhere:
  python3 tools/make_icon.py           writes the files
  python3 tools/make_icon.py --check   writes nothing; exit status 1 when a committed file
                                       differs from what the script makes
"""

import pathlib
import re
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
FONT_DATA = ROOT / "src" / "screen" / "font_data.cpp"
ICON_FOLDER = ROOT / "desktop" / "icons"

ICON_SIZES = [16, 32, 48, 64, 128, 256]

GLYPH_WIDTH = 8
GLYPH_HEIGHT = 16
BACKGROUND = 1  # blue
CELLS = [(ord("V"), 15), (ord("_"), 14)]  # (character, foreground colour), left to right
DESIGN_SIZE = GLYPH_HEIGHT  # two 8 x 16 cells make a square


def read_array(source, name, count):
    """The numbers of the C array `name` in source; exits unless there are count of them."""
    match = re.search(re.escape(name) + r"\[[^\]]*\]\s*=\s*\{(.*?)\};", source, re.S)
    if match is None:
        sys.exit("%s: no array %s" % (FONT_DATA, name))
    body = re.sub(r"//[^\n]*", "", match.group(1))
    values = [int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]+", body)]
    if len(values) != count:
        sys.exit("%s: %s has %d values, expected %d" % (FONT_DATA, name, len(values), count))
    return values


def design(glyphs, palette):
    """The 16 x 16 picture as rows of 0xRRGGBB."""
    rows = []
    for y in range(DESIGN_SIZE):
        row = []
        for character, foreground in CELLS:
            bits = glyphs[character * GLYPH_HEIGHT + y]
            for x in range(GLYPH_WIDTH):
                lit = bits >> (GLYPH_WIDTH - 1 - x) & 1
                row.append(palette[foreground if lit else BACKGROUND])
        rows.append(row)
    return rows


def scaled(picture, size):
    factor = size // DESIGN_SIZE
    if factor * DESIGN_SIZE != size:
        sys.exit("icon size %d is not a whole multiple of %d" % (size, DESIGN_SIZE))
    return [[row[x // factor] for x in range(size)] for row in picture for _ in range(factor)]


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def stored_zlib(data):
    """A zlib stream of uncompressed deflate blocks."""
    out = bytearray(b"\x78\x01")
    for start in range(0, max(len(data), 1), 65535):
        block = data[start:start + 65535]
        final = 1 if start + 65535 >= len(data) else 0
        out += struct.pack("<BHH", final, len(block), len(block) ^ 0xFFFF) + block
    return bytes(out + struct.pack(">I", zlib.adler32(data)))


def png(picture):
    """An indexed-colour PNG of the picture, at the smallest bit depth its colours allow."""
    colours = sorted(set(c for row in picture for c in row))
    depth = next(d for d in (1, 2, 4, 8) if len(colours) <= 1 << d)
    index = {c: i for i, c in enumerate(colours)}
    per_byte = 8 // depth
    raw = bytearray()
    for row in picture:
        raw.append(0)  # filter: none
        for start in range(0, len(row), per_byte):
            byte = 0
            for k, colour in enumerate(row[start:start + per_byte]):
                byte |= index[colour] << (8 - depth * (k + 1))
            raw.append(byte)
    size = len(picture)
    header = struct.pack(">IIBBBBB", size, size, depth, 3, 0, 0, 0)
    plte = b"".join(struct.pack(">I", c)[1:] for c in colours)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"PLTE", plte) +
            png_chunk(b"IDAT", stored_zlib(bytes(raw))) + png_chunk(b"IEND", b""))


def outputs():
    """Every file the script makes: {path: bytes}."""
    source = FONT_DATA.read_text()
    glyphs = read_array(source, "glyphs_8x16_packed", 256 * GLYPH_HEIGHT)
    palette = read_array(source, "palette_256_packed", 256)
    picture = design(glyphs, palette)
    files = {}
    for size in ICON_SIZES:
        files[ICON_FOLDER / ("%dx%d" % (size, size)) / "vorlix.png"] = png(scaled(picture, size))
    return files


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit(__doc__)
    stale = []
    for path, data in outputs().items():
        if check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(path)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print("wrote", path.relative_to(ROOT))
    for path in stale:
        print("%s differs from what tools/make_icon.py makes" % path.relative_to(ROOT))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
