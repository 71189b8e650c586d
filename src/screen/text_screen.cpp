#include "screen/text_screen.h"

#include <algorithm>

#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/shared_flags.h"
#include "platform/platform.h"
#include "screen/page_table.h"
#include "screen/shared_page.h"

namespace vorlix {

namespace {

// Page last chosen as the active page: set to 0 by a mode change, read only by page selection,
// which this runtime does not build. Program thread.
int32_t active_page = 0;

// set_screen_mode's arguments_given bits.
constexpr int32_t mode_given         = 1;
constexpr int32_t active_page_given  = 4;
constexpr int32_t visible_page_given = 8;

constexpr int32_t text_columns     = 80;
constexpr int32_t text_rows        = 25;
constexpr int32_t text_font        = 16;
constexpr size_t text_page_spacing = 4096;  // bytes from one 80 x 25 page to the next
constexpr size_t text_window_bytes = 65536; // the colour text window from 0xB8000
// Pages that live in the window: as many as fit, but never more than eight.
constexpr int32_t text_pages = std::min<int32_t>(text_window_bytes / text_page_spacing, 8);
static_assert(text_pages == 8);
static_assert(text_pages_offset + text_window_bytes <= emulated_memory_size);

bool display_thread_producing_frames() {
    return auto_frames.load() != 0 && display_thread_started.load() != 0;
}

// Stops the display thread between two frame passes (it answers 1 with 2).
void pause_display_thread() {
    int32_t running = 0;
    screen_change_pause.compare_exchange_strong(running, 1);
    while (screen_change_pause.load() != 2) platform_sleep_ms(0);
}

} // namespace

void set_screen_mode(int32_t mode, int32_t, int32_t, int32_t, int32_t, int32_t arguments_given) {
    if (error_pending.load() != 0) return;
    // Page selection, graphics modes and images as screens are not built in this runtime.
    if ((arguments_given & (active_page_given | visible_page_given)) != 0) {
        raise_error(error_code::feature_unavailable);
        return;
    }
    bool mode_change = false;
    if ((arguments_given & mode_given) != 0) {
        if (mode == 3 || mode == 4 || mode == 5 || mode == 6 || mode > 13) {
            raise_error(error_code::illegal_function_call);
            return;
        }
        if (mode != 0) {
            raise_error(error_code::feature_unavailable);
            return;
        }
        const int32_t old_screen = image_state().page_list[0];
        mode_change              = old_screen == 0 || image_at(old_screen)->compat_mode != mode;
    }
    if (!mode_change) return; // mode 0 again on the text screen keeps cells and cursor

    bool paused = display_thread_producing_frames();
    if (paused) pause_display_thread();
    frame_compare_valid.store(0);

    // An old screen is always a text screen here, which mode 0 keeps; so pages are only made.
    reset_page_list(text_pages); // cannot fail: page_list always has room for eight entries
    for (int32_t p = 0; p < text_pages; ++p) {
        uint8_t* cells = emulated_memory + text_pages_offset + text_page_spacing * size_t(p);
        int32_t index  = create_image_record(cells, text_columns, text_rows, 0);
        if (index == 0) {
            raise_error(error_code::out_of_memory); // no memory for a page's palette
            break;
        }
        apply_image_font(text_font, image_at(index));
        list_screen_page(p, index);
    }
    // Each page made is blanked through the page writer; the rest of the window (behind a page's
    // cells, pages not made, the half above page 7) belongs to no record, so no frame reads it.
    constexpr size_t page_cells = size_t(text_columns) * text_rows;
    for (size_t p = 0; p < text_window_bytes / text_page_spacing; ++p) {
        size_t from         = 0;
        const int32_t index = p < size_t(text_pages) ? image_state().page_list[p] : 0;
        if (index != 0) {
            page_fill_cells(image_at(index), 0, page_cells, blank_cell);
            from = page_cells * 2;
        }
        uint8_t* window = emulated_memory + text_pages_offset + text_page_spacing * p;
        for (size_t i = from; i < text_page_spacing; i += 2) {
            window[i]     = blank_cell & 0xFF;
            window[i + 1] = blank_cell >> 8;
        }
    }

    const int32_t screen_index = image_state().page_list[0];
    set_current_images(screen_index);
    image_record* screen = image_at(screen_index);
    screen->draw_angle   = 0;
    screen->draw_scale   = 1.0;
    active_page          = 0;
    // The function-key label line is off, so there is nothing to redraw on the last row.

    if (paused) screen_change_pause.store(0);
}

int32_t active_page_number() {
    return active_page;
}

} // namespace vorlix
