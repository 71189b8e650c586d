/*
 * Text goes to the write_image as runs of cells, with the cursor, the print view rows and the
 * wrap_pending flag kept in the page record itself. print_string is the centre: it pays a line end
 * still owed, then writes runs, lets control codes move the cursor and calls new_line at the right
 * edge. new_line scrolls when the view has no row left. Control code 12 leads back into
 * clear_screen. The printing, clearing and view calls leave the page alone while an error is
 * pending.
 */
#include "screen/print.h"

#include "core/errors.h"
#include "core/shared_flags.h"
#include "platform/platform.h"
#include "screen/shared_page.h"

namespace vorlix {

namespace {

// Program thread.
int32_t control_chars_as_glyphs = 0;

// clear_screen's arguments_given bits.
constexpr int32_t method_given = 1;
constexpr int32_t colour_given = 2;

// Control codes that act instead of printing: 7, 9-13, 28-31 (bit n set for code n).
constexpr uint32_t acting_controls =
    (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (0xFu << 28);

// Blank cells of attribute attr over rows first..last of page.
void blank_rows(image_record* page, int32_t first, int32_t last, uint8_t attr) {
    // An empty range must end here: the count below is unsigned, so a negative row count would
    // become a huge fill.
    if (first > last) return;
    page_fill_cells(page, page_cell(page, first, 1), size_t(last - first + 1) * page->width,
                    uint16_t(' ' | attr << 8));
}

bool cursor_on_page(const image_record* page) {
    return page->cursor_row >= 1 && page->cursor_row <= page->height && page->cursor_col >= 1 &&
           page->cursor_col <= page->width;
}

// Code 9 never arrives here, because print_string turns tabs into spaces itself.
void act_on_control(image_record* page, uint8_t code) {
    const int32_t row = page->cursor_row, col = page->cursor_col;
    switch (code) {
    case 7:
        platform_sleep_ms(250);
        break;
    case 10:
    case 13:
        new_line();
        break;
    case 11:
        page_set_cursor(page, page->view_top, 1);
        break;
    case 12:
        clear_screen(0, 0, 0);
        break;
    case 28: // right
        // The last cell of the view holds the cursor, so moving right never scrolls. Elsewhere
        // column 80 of an 80-column row 5 leads to row 6, column 1.
        if (row >= page->view_bottom && col >= page->width) break;
        if (col + 1 > page->width)
            page_set_cursor(page, row + 1, 1);
        else
            page_set_cursor(page, row, col + 1);
        break;
    case 29: // left
        // In column 1 the move wraps to the end of the row above, except on the view's top row or
        // below the view, where the cursor stays.
        if (col != 1 || (row != page->view_top && row <= page->view_bottom)) {
            if (col - 1 < 1)
                page_set_cursor(page, row - 1, page->width);
            else
                page_set_cursor(page, row, col - 1);
        }
        break;
    case 30: // up
        if (page->view_top < row && row <= page->view_bottom) page_set_cursor(page, row - 1, col);
        break;
    case 31: // down
        if (page->view_top <= row && row < page->view_bottom) page_set_cursor(page, row + 1, col);
        break;
    }
}

} // namespace

void print_string(const string_desc* s, int32_t new_line_after) {
    if (error_pending.load() != 0) return;
    image_record* page = image_state().write_image;
    if (page->is_text == 0) return; // output to pixel images is not built
    const int32_t length = s->length;
    // An empty string with new_line_after only drops the flag here; the new_line at the end of the
    // function then gives one line end instead of two.
    if (page->wrap_pending != 0 && (length > 0 || new_line_after != 0)) {
        page_set_wrap_pending(page, 0);
        if (length > 0) new_line();
    }
    const uint8_t attr      = text_attribute(page->fg_colour, page->bg_colour);
    const bool controls_act = control_chars_as_glyphs == 0;
    auto acts               = [controls_act](uint8_t c) {
        // The c < 32 test has to come first, since shifting a 32-bit value by 32 or more is
        // undefined.
        return c < 32 && controls_act && (acting_controls >> c & 1) != 0;
    };
    const uint8_t* text = s->text;
    bool wrapped        = false;
    for (int32_t i = 0; i < length; ++i) {
        wrapped        = false;
        uint8_t c      = text[i];
        bool tab_space = false;
        if (acts(c)) {
            if (c != 9) {
                act_on_control(page, c);
                continue;
            }
            // Stepping back makes the loop meet the same tab again, one space a turn. From column
            // 3 it fills columns 3 to 8; at column 8 the index stays, and text goes on in column
            // 9.
            if ((page->cursor_col & 7) != 0) --i; // the tab goes on to the next multiple of 8
            c         = 32;
            tab_space = true;
        }
        const int32_t width = page->width;
        int32_t col         = page->cursor_col;
        // With the cursor off the page nothing is stored, but the cursor still advances below.
        if (cursor_on_page(page)) {
            // Plain characters that follow on the same row go straight behind it; the last one
            // of the run takes the wrap test below.
            const int32_t start = i;
            const size_t at     = page_cell(page, page->cursor_row, col);
            // The run stops at the right edge: at column 78 of 80, "abcde" stores "abc", wraps,
            // and "de" starts the next turn.
            while (col < width && i + 1 < length && !acts(text[i + 1])) {
                ++i;
                ++col;
            }
            // The text holds the tab byte at this place, so the space comes from c and only the
            // rest of the run from text.
            if (tab_space) {
                page_put_text(page, at, &c, 1, attr);
                page_put_text(page, at + 1, text + start + 1, size_t(i - start), attr);
            } else {
                page_put_text(page, at, text + start, size_t(i - start + 1), attr);
            }
        }
        if (col + 1 <= width) {
            // col is the column of the last character in the run, not where the run began.
            page_set_cursor(page, page->cursor_row, col + 1);
        } else if (i == length - 1 && new_line_after == 0) {
            // Text ending exactly in the last column leaves the cursor there and the line end
            // owed, so filling the bottom right cell does not scroll until more is printed.
            page_set_cursor(page, page->cursor_row, width);
            page_set_wrap_pending(page, 1);
        } else {
            new_line();
            wrapped = true;
        }
    }
    // wrapped tells only of the last character: 80 characters from column 1 with new_line_after
    // end one line, without a blank one behind it.
    if (new_line_after != 0 && !wrapped) new_line();
}

void print_item_fit(const string_desc* s) {
    const image_record* page = image_state().write_image;
    // An owed line end is left to print_string, which would otherwise add a second one. At column
    // 75 of 80, 6 characters end in column 80 and fit; 7 do not.
    if (page->wrap_pending == 0 && page->cursor_col != 1 &&
        int64_t{page->cursor_col} + s->length - 1 > page->width)
        new_line();
}

// wrap_pending is not touched here; callers that settle an owed line end clear it themselves.
void new_line() {
    image_record* page = image_state().write_image;
    if (page->is_text == 0) return;
    const int32_t top = page->view_top, bottom = page->view_bottom;
    if (page->cursor_row + 1 <= bottom) {
        page_set_cursor(page, page->cursor_row + 1, 1);
        return;
    }
    // A view of one row, as end_program sets, has nothing to move and is just blanked.
    if (bottom > top)
        page_move_cells(page, page_cell(page, top, 1), page_cell(page, top + 1, 1),
                        size_t(bottom - top) * page->width);
    blank_rows(page, bottom, bottom, text_attribute(page->fg_colour, page->bg_colour));
    page_set_cursor(page, bottom, 1);
}

void put_character(uint32_t code) {
    image_record* page = image_state().write_image;
    if (page->is_text == 0 || !cursor_on_page(page)) return;
    const uint8_t c = uint8_t(code);
    page_put_text(page, page_cell(page, page->cursor_row, page->cursor_col), &c, 1,
                  text_attribute(page->fg_colour, page->bg_colour));
}

void clear_screen(int32_t method, int32_t colour, int32_t arguments_given) {
    if (error_pending.load() != 0) return;
    image_record* page = image_state().write_image;
    if (page->is_text == 0) return;
    uint32_t background = page->bg_colour;
    if ((arguments_given & colour_given) != 0) {
        // The cast turns a negative colour into a very large one (-1 into 4294967295), so one
        // comparison covers both ends. Both arguments are checked before the page changes.
        if (uint32_t(colour) > page->colour_mask) {
            raise_error(error_code::illegal_function_call);
            return;
        }
        background = uint32_t(colour);
    }
    const bool method_chosen = (arguments_given & method_given) != 0;
    if (method_chosen && (method < 0 || method > 2)) {
        raise_error(error_code::illegal_function_call);
        return;
    }
    page_set_cursor(page, page->view_top, 1);
    // A cleared screen starts afresh: no new line may be owed to output from before it.
    page_set_wrap_pending(page, 0);
    const uint8_t attr = text_attribute(page->fg_colour, background);
    // Without a method the page's last row is blanked as well, even when it lies outside the view.
    if (!method_chosen) {
        blank_rows(page, page->view_top, page->view_bottom, attr);
        blank_rows(page, page->height, page->height, attr);
    } else if (method == 0) {
        blank_rows(page, 1, page->height, attr);
    } else if (method == 2) {
        blank_rows(page, page->view_top, page->view_bottom, attr);
    }
}

void set_print_view(int32_t top, int32_t bottom, int32_t arguments_given) {
    if (error_pending.load() != 0) return;
    image_record* page = image_state().write_image;
    if (page->is_text == 0) return;
    // Any other value takes both rows from the arguments, whichever bits are set.
    if (arguments_given == 0) {
        page->view_top    = 1;
        page->view_bottom = int16_t(page->height);
    } else {
        if (top < 1 || top > page->height || top > bottom || bottom > page->height) {
            raise_error(error_code::illegal_function_call);
            return;
        }
        page->view_top    = int16_t(top);
        page->view_bottom = int16_t(bottom);
    }
    // The cursor moves into the new view because new_line and the cursor codes work against its
    // bounds; no cells change.
    page_set_cursor(page, page->view_top, 1);
    page_set_wrap_pending(page, 0);
}

void set_control_chars_as_glyphs(int32_t on) {
    control_chars_as_glyphs = on;
}

} // namespace vorlix
