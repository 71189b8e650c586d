// Test helpers for the text screen: a fresh default screen, borrowed string records, and
// compact dumps of a text page that read well as expected values in table-driven cases.
//
// Dump format: one line per row, each ended by '\n', trailing spaces cut. Bytes 32..126 stand
// for themselves except '\', which is written "\\"; every other byte (code page 437 glyphs,
// control codes) is written "\xHH" with two upper-case hex digits. So "f\x81r" is "für" on screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/page_table.h"
#include "strings/string_heap.h"

namespace vorlix {

// Fresh image table, font tables, blank text window and no pending error; then the start-up
// call set_screen_mode(0, 0, 0, 0, 0, 1). Returns page 0 (the write, read and display image).
image_record* make_default_screen();

// A string record over bytes the caller keeps alive (a literal or a live std::string).
string_desc borrowed_string(std::string_view bytes);

// The rows of a text page in the dump format above.
std::string screen_dump(const image_record* page);
// The dump of a page of the given height whose listed rows (1-based) hold the given dump text
// and whose other rows are blank.
std::string expected_screen(const std::vector<std::pair<int, std::string>>& rows, int height = 25);
// One dump row: text with its bytes escaped as in the dump format.
std::string dump_text(std::string_view bytes);

// The cells whose attribute is not usual, as runs of cells in reading order, one per line:
// "R1,C1-R2,C2: HH" (first and last cell of the run, attribute in hex); "" when all are usual.
std::string attribute_dump(const image_record* page, uint8_t usual = 0x07);

// "cursor R,C wrap W view T-B" of a page.
std::string cursor_dump(const image_record* page);

// The 16-bit value of one cell (character | attribute << 8), 1-based row and column.
uint16_t cell_value(const image_record* page, int row, int col);

// Writes text straight into row (1-based) from column 1 with attribute 7, leaving the cursor.
void poke_row(image_record* page, int row, std::string_view text);

} // namespace vorlix
