/*
 * Sets up a text screen for a test and turns its cells, attributes and cursor into plain text that
 * can be compared. Rows and columns count from 1 throughout, while the page data is a flat run of
 * two-byte cells, character first and attribute second.
 */
#include "support/screen_dump.h"

#include <cstdio>
#include <cstring>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "screen/fonts.h"
#include "screen/print.h"
#include "screen/text_screen.h"

namespace vorlix {

// The flags, fonts, image table and page memory are reset before the mode is set, so nothing from
// an earlier test carries over from them. The page returned belongs to the image state, not to the
// caller.
image_record* make_default_screen() {
    error_pending.store(0);
    event_pending.store(0);
    display_thread_started.store(0);
    auto_frames.store(1);
    screen_change_pause.store(0);
    set_control_chars_as_glyphs(0);
    fonts_fill_metrics();
    fonts_fill_tables();
    image_table_reset();
    image_table_clear_and_reserve();
    std::memset(emulated_memory + text_pages_offset, 0, 65536);
    set_screen_mode(0, 0, 0, 0, 0, 1);
    return image_state().write_image;
}

// Nothing is copied: the bytes must outlive the descriptor.
string_desc borrowed_string(std::string_view bytes) {
    string_desc s{};
    s.text        = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    s.length      = static_cast<int32_t>(bytes.size());
    s.is_borrowed = 1;
    return s;
}

// Backslashes are doubled so that a real one can't be taken for an escape; byte 9 becomes "\x09".
std::string dump_text(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 32 && c <= 126) {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string screen_dump(const image_record* page) {
    std::string out;
    for (int row = 1; row <= page->height; ++row) {
        std::string text;
        for (int col = 1; col <= page->width; ++col)
            text += char(cell_value(page, row, col) & 0xFF);
        // In a row of spaces nothing is found, and npos + 1 wraps to 0, so the whole row is
        // erased. Zero bytes are not trimmed and show as \x00.
        text.erase(text.find_last_not_of(' ') + 1);
        out += dump_text(text) + "\n";
    }
    return out;
}

std::string expected_screen(const std::vector<std::pair<int, std::string>>& rows, int height) {
    std::vector<std::string> lines(static_cast<size_t>(height));
    // A row outside 1 to height throws, and a repeated row replaces the earlier one. The text is
    // neither escaped nor trimmed.
    for (const auto& [row, text] : rows) lines.at(size_t(row - 1)) = text;
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Runs continue across row ends. On an 80-column page, attribute 70 in cells 78 to 81 gives
// "1,79-2,2: 70".
std::string attribute_dump(const image_record* page, uint8_t usual) {
    std::string out;
    const int cells = page->width * page->height;
    auto attr_of    = [&](int n) { return uint8_t(page->data[2 * n + 1]); };
    for (int n = 0; n < cells;) {
        int last = n;
        while (last + 1 < cells && attr_of(last + 1) == attr_of(n)) ++last;
        if (attr_of(n) != usual) {
            char line[48];
            std::snprintf(line, sizeof line, "%d,%d-%d,%d: %02X\n", n / page->width + 1,
                          n % page->width + 1, last / page->width + 1, last % page->width + 1,
                          attr_of(n));
            out += line;
        }
        n = last + 1;
    }
    return out;
}

std::string cursor_dump(const image_record* page) {
    char line[64];
    std::snprintf(line, sizeof line, "cursor %d,%d wrap %d view %d-%d", page->cursor_row,
                  page->cursor_col, page->wrap_pending, page->view_top, page->view_bottom);
    return line;
}

// An "A" with attribute 7 gives 0x0741. Row and column are not checked.
uint16_t cell_value(const image_record* page, int row, int col) {
    const uint8_t* cell = page->data + (size_t(row - 1) * page->width + size_t(col - 1)) * 2;
    return uint16_t(cell[0] | cell[1] << 8);
}

// Text beyond the page width is cut off, and cells after a shorter text keep their contents.
void poke_row(image_record* page, int row, std::string_view text) {
    uint8_t* cell = page->data + size_t(row - 1) * page->width * 2;
    for (size_t i = 0; i < text.size() && i < page->width; ++i) {
        cell[2 * i]     = uint8_t(text[i]);
        cell[2 * i + 1] = 7;
    }
}

} // namespace vorlix
