// One screen page (image_record, the runtime's "image"): a text page of character cells with
// its cursor, colours and palette (the pixel images of graphics modes use the same record; this
// system has none).
#pragma once

#include <cstdint>

namespace vorlix {

constexpr uint16_t blank_cell = 0x0720; // space, light grey on black

constexpr uint32_t image_owns_palette = 1; // flags bit 0: palette freed with the record
constexpr uint32_t image_is_page      = 2; // flags bit 1: a screen page listed in page_list
constexpr uint32_t image_owns_data    = 4; // flags bit 2: cells freed with the record

struct image_record {
    void* lock_record;           // raw-memory-access guard; unused here
    uint64_t lock_id;            // its id; 0 in every record of this system
    uint8_t valid;               // 1 while the slot is in use
    uint8_t is_text;             // 1: text page of character cells
    uint8_t is_console;          // 1: stands for the system console; 0 here
    uint16_t width;              // columns of a text page
    uint16_t height;             // rows of a text page
    uint8_t bytes_per_pixel;     // 2 for a text cell
    uint8_t bits_per_pixel;      // 16 for a text page
    uint32_t colour_mask;        // 65535 for a text page
    uint16_t compat_mode;        // screen mode imitated; 0 = text
    uint32_t fg_colour;          // 0..15, +16 for blinking
    uint32_t bg_colour;          // 0..7
    uint32_t draw_colour;        // colour last used by drawing
    uint32_t font;               // font handle: cell size in pixels
    int16_t view_top;            // first row of the print view (1-based)
    int16_t view_bottom;         // last row of the print view, inclusive
    int16_t cursor_col;          // 1-based column of the next character
    int16_t cursor_row;          // 1-based row of the next character
    uint8_t cursor_visible;      // 1 when the display draws the text cursor
    uint8_t cursor_start;        // first scan line of the cursor shape
    uint8_t cursor_stop;         // last scan line of the cursor shape
    uint8_t* data;               // cells, row-major: character byte, attribute byte
    uint32_t flags;              // image_owns_palette | image_is_page | image_owns_data
    uint32_t* palette;           // 256 colours 0xAARRGGBB
    uint32_t transparent_colour; // 0xFFFFFFFF (none)
    uint8_t blend_off;           // graphics only
    uint8_t wrap_pending; // 1: last output filled the last column; 2: also show cursor on next row
    uint8_t print_mode;   // 3 (fill background); unused on text pages
    double draw_scale;    // drawing-language scale: 1.0 on text pages
    double draw_angle;    // drawing-language angle: 0 on text pages
};

} // namespace vorlix
