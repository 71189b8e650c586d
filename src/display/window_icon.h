// The window's icon in the form the _NET_WM_ICON property carries it (generated source
// window_icon.cpp, made by tools/make_icon.py together with the installed PNGs).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix {

// For each size, smallest first: the width, the height, then width x height pixels
// 0xAARRGGBB, row by row from the top-left.
extern const uint32_t window_icon_cardinals[];
extern const size_t window_icon_cardinal_count; // the words in window_icon_cardinals

} // namespace vorlix
