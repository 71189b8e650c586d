// Reads the 80 x 25 text screen back from a picture of the window, by matching every cell
// against the 8 x 16 glyph table at the picture's scale. For end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/x_session.h"

namespace vorlix {

// Where the 640 x 400 frame is shown inside a picture.
struct frame_placement {
    int left   = 0;
    int top    = 0;
    int width  = 640; // picture pixels covered by the frame's 640 columns
    int height = 400; // and by its 400 rows
};

// The text of a screen: 25 rows of 80 bytes (code page 437). A cell that matches no glyph
// reads '?' and is counted in unmatched.
struct screen_text {
    std::vector<std::string> rows;
    int unmatched = 0;
    // Row r (1-based) without trailing spaces.
    std::string row(int r) const;
    // All rows, trimmed, joined with '\n'; for failure messages.
    std::string dump() const;
};

// Placement of the frame when shown by the renderer in a window of the given client size:
// pixel for pixel at the top-left when windowed (or when the sizes are equal), each pixel
// window_scale times over in a window for a dense screen, filling the window when stretched,
// centred with bars when the aspect ratio is kept.
enum class picture_mode { windowed, stretched, aspect };
frame_placement placement_for(picture_mode mode, int window_width, int window_height,
                              int window_scale = 1);

// Needs the glyph tables: call vorlix::fonts_fill_tables() once before.
screen_text read_screen_text(const x_image& shot, const frame_placement& where);

// The bounding box of the pixels that are not black, or an empty box (width 0).
frame_placement ink_bounds(const x_image& shot);

} // namespace vorlix
