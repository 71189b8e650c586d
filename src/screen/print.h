// PRINT, CLS and VIEW PRINT on the text page that is the write_image: writing cells at the
// cursor, wrapping at the right edge, scrolling the print view, control codes.
// Program thread only.
#pragma once

#include <cstdint>

#include "screen/page_table.h"
#include "strings/string_heap.h"

namespace vorlix {

// control_chars_as_glyphs, the program-wide switch: not 0, control codes print as glyphs instead
// of acting. Off (0) at start and in this whole system.
void set_control_chars_as_glyphs(int32_t on);

// Attribute byte of output in the given colours: foreground 16..31 blink.
constexpr uint8_t text_attribute(uint32_t fg_colour, uint32_t bg_colour) {
    return uint8_t((fg_colour & 15) | ((bg_colour & 7) << 4) | ((fg_colour & 16) << 3));
}

// Prints the bytes of s at the cursor; with new_line not 0 ends the line afterwards.
void print_string(const string_desc* s, int32_t new_line);
// Starts a new line first when s would not fit into the rest of the current line.
void print_item_fit(const string_desc* s);
// Cursor to column 1 of the next row; scrolls the print view up one row below its bottom.
void new_line();
// Writes the low 8 bits of code at the cursor in the current colours; the cursor stays.
void put_character(uint32_t code);
// CLS. arguments_given bit 0: method given (0 all, 1 nothing on text pages, 2 view only);
// bit 1: background colour given.
void clear_screen(int32_t method, int32_t colour, int32_t arguments_given);
// VIEW PRINT: rows top..bottom become the print view; arguments_given 0 (no rows) gives the
// whole page.
void set_print_view(int32_t top, int32_t bottom, int32_t arguments_given);

} // namespace vorlix
