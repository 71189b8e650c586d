// The window's icon in the form the _NET_WM_ICON property carries it: one cell of the text
// screen, a bright white "V" with the yellow "_" cursor on it, its ink centred on the VGA blue,
// drawn from the built-in glyphs and palette (tools/make_icon.py draws the installed PNGs the
// same way).
#pragma once

#include <cstdint>
#include <vector>

namespace vorlix {

// For each size task bars ask for (16, 32, 48, 64), smallest first: the width, the height,
// then width x height pixels 0xAARRGGBB, row by row from the top-left.
std::vector<uint32_t> window_icon_cardinals();

} // namespace vorlix
