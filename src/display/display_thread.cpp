/*
 * Draws the text page into pixel frames, redrawing only the changed cells when an earlier frame
 * can serve as the base. produce_software_frame reserves a pool slot; build_text_frame copies the
 * page's cells and palette, compares them with those of the last frame, draws into the slot and
 * publishes it. A reserved slot that gets no new frame is released. The previous_ variables
 * describe the frame in newest_frame_slot and must change together with it, or a later comparison
 * would skip cells that are out of date. end_of_pass then answers the pause and single-frame
 * requests.
 */
#include "display/display_thread.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/shared_flags.h"
#include "display/frame_pool.h"
#include "platform/platform.h"
#include "screen/fonts.h"
#include "screen/image.h"
#include "screen/text_screen.h"

namespace vorlix {

int32_t display_tick_count     = 0;
uint8_t* previous_cells        = nullptr;
// A page's byte count is even, so 1 matches no page and the first pass allocates previous_cells.
int32_t previous_cells_length  = 1;
uint32_t palette_copy[256]     = {};
int32_t blink_phase            = 0;
int32_t cursor_phase           = 0;
int32_t previous_blink_phase   = 0;
int32_t previous_cursor_phase  = 0;
int32_t previous_cursor_column = -1;
int32_t previous_cursor_row    = -1;
// A packed look is 0 or more, so -1 differs from every real one.
int32_t previous_cursor_look   = -1;
int32_t newest_frame_slot      = -1;
std::atomic<void (*)()> frame_ready_notify{nullptr};

namespace {

// The program thread writes the page while this thread reads it, so every field is read with a
// relaxed atomic load; what a pass sees is a snapshot, and previous_cells records what was drawn.
template <class T> T read_shared(const T& field) {
    // atomic_ref needs a non-const object, hence the cast; the field is only loaded.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

struct page_view {
    int32_t columns;
    int32_t rows;
    uint32_t font;
    const uint8_t* data;
    const uint32_t* palette;
    int32_t cursor_col; // 1-based
    int32_t cursor_row; // 1-based
    uint8_t cursor_visible;
    uint8_t cursor_start;
    uint8_t cursor_stop;
    uint8_t wrap_pending;
};

// Each field is loaded once, so the rest of the pass keeps working with the same size, pointers
// and cursor even if the program thread changes them meanwhile.
page_view read_page(const image_record* page) {
    page_view v;
    v.columns        = read_shared(page->width);
    v.rows           = read_shared(page->height);
    v.font           = read_shared(page->font);
    v.data           = read_shared(page->data);
    v.palette        = read_shared(page->palette);
    v.cursor_col     = read_shared(page->cursor_col);
    v.cursor_row     = read_shared(page->cursor_row);
    v.cursor_visible = read_shared(page->cursor_visible);
    v.cursor_start   = read_shared(page->cursor_start);
    v.cursor_stop    = read_shared(page->cursor_stop);
    v.wrap_pending   = read_shared(page->wrap_pending);
    return v;
}

void read_shared_bytes(uint8_t* out, const uint8_t* in, size_t n) {
    size_t i = 0;
    // An atomic 8-byte load needs an aligned address. From an aligned start, 13 bytes are read as
    // one word and five single bytes; from an unaligned one, all 13 are read singly.
    if (reinterpret_cast<uintptr_t>(in) % alignof(uint64_t) == 0) {
        for (; i + 8 <= n; i += 8) {
            uint64_t word = read_shared(*reinterpret_cast<const uint64_t*>(in + i));
            std::memcpy(out + i, &word, 8);
        }
    }
    for (; i < n; i++) out[i] = read_shared(in[i]);
}

struct glyph_source {
    const uint8_t* table; // glyphs_8x8 or glyphs_8x16
    int32_t stride;       // bytes per character in the table
    int32_t offset;       // first byte used within a character
    int32_t rows;         // glyph rows drawn
    bool double_width;    // every glyph column drawn twice
};

// The built-in fonts; false for any other handle.
bool glyph_source_for(uint32_t font, glyph_source& g) {
    switch (font) {
    case 8:
        g = {glyphs_8x8, 64, 0, 8, false};
        break;
    case 9:
        g = {glyphs_8x8, 64, 0, 8, true};
        break;
    case 14:
        // The 14-row fonts share the 16-row table: offset 8 skips the first glyph row, and 14 rows
        // of 8 bytes end at byte 120 of 128, which leaves out the last row too.
        g = {glyphs_8x16, 128, 8, 14, false};
        break;
    case 15:
        g = {glyphs_8x16, 128, 8, 14, true};
        break;
    case 16:
        g = {glyphs_8x16, 128, 0, 16, false};
        break;
    case 17:
        g = {glyphs_8x16, 128, 0, 16, true};
        break;
    default:
        return false;
    }
    // build_text_frame sizes the frame and places cells by font_width and font_height, while
    // draw_glyph goes by this record. If they disagreed, glyphs would run over their neighbours or
    // past the frame, so such a font is refused.
    return font_width[font] == (g.double_width ? 16 : 8) && font_height[font] == g.rows;
}

// Glyph bytes are 0 or ink: each pixel is one select between the two colours, eight or
// sixteen pixels of a glyph row at a time.
void draw_glyph(uint32_t* frame, int32_t frame_width, int32_t px, int32_t py, const glyph_source& g,
                uint8_t ch, uint32_t fg, uint32_t bg) {
    const uint8_t* glyph = g.table + ch * g.stride + g.offset;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i ink  = _mm_set1_epi32(static_cast<int>(fg));
    // Exclusive-or with diff swaps the two colours: fg ^ (fg ^ bg) is bg, and fg ^ 0 stays fg, so
    // no branch per pixel is needed.
    const __m128i diff = _mm_set1_epi32(static_cast<int>(fg ^ bg));
    // Lanes that are background (all ones) turn the ink colour into the background colour.
    auto put = [&](uint32_t* out, __m128i background) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_xor_si128(ink, _mm_and_si128(diff, background)));
    };
    for (int32_t row = 0; row < g.rows; row++) {
        uint32_t* out   = frame + static_cast<size_t>(py + row) * frame_width + px;
        // Compares eight glyph bytes with zero: background pixels become 0xFF and ink pixels 0x00.
        const __m128i b = _mm_cmpeq_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyph + row * 8)), zero);
        __m128i bytes = b;
        if (g.double_width) {
            // Each mask byte is doubled first, so glyph columns 0 to 3 fill pixels 0 to 7 and
            // columns 4 to 7 fill pixels 8 to 15. The later unpacking widens every byte to a
            // 32-bit pixel mask.
            bytes              = _mm_unpacklo_epi8(b, b);
            const __m128i high = _mm_unpackhi_epi8(bytes, bytes);
            put(out + 8, _mm_unpacklo_epi16(high, high));
            put(out + 12, _mm_unpackhi_epi16(high, high));
        }
        const __m128i low = _mm_unpacklo_epi8(bytes, bytes);
        put(out, _mm_unpacklo_epi16(low, low));
        put(out + 4, _mm_unpackhi_epi16(low, low));
    }
#else
    const uint32_t diff = fg ^ bg;
    for (int32_t row = 0; row < g.rows; row++) {
        uint32_t* out     = frame + static_cast<size_t>(py + row) * frame_width + px;
        const uint8_t* in = glyph + row * 8;
        if (!g.double_width) {
            // 0u - 1 is all ones and 0u - 0 is zero, so here the mask selects ink, the reverse of
            // the SSE2 branch.
            for (int k = 0; k < 8; k++) out[k] = bg ^ (diff & (0u - (in[k] != 0)));
        } else {
            for (int k = 0; k < 16; k++) out[k] = bg ^ (diff & (0u - (in[k / 2] != 0)));
        }
    }
#endif
}

void draw_cursor(uint32_t* frame, int32_t frame_width, int32_t px, int32_t py, int32_t gw,
                 int32_t gh, uint32_t rows, uint32_t colour) {
    // Bit 0 of rows is the top row of the cell; a set bit paints that row across the whole cell
    // width, over the glyph already drawn.
    for (int32_t row = 0; row < gh; row++) {
        if ((rows & (1u << row)) == 0) continue;
        uint32_t* out = frame + static_cast<size_t>(py + row) * frame_width + px;
        for (int32_t k = 0; k < gw; k++) out[k] = colour;
    }
}

uint8_t* page_cells        = nullptr; // this pass's copy of the page cells
size_t page_cells_capacity = 0;
uint32_t palette_now[256]  = {}; // this pass's copy of the page palette

// Growing drops the old contents, which is fine because each pass refills the buffer. After a
// failed allocation the capacity is 0, so the next pass tries again.
uint8_t* ensure_page_cells(size_t n) {
    if (n > page_cells_capacity) {
        std::free(page_cells);
        page_cells          = static_cast<uint8_t*>(std::malloc(n));
        page_cells_capacity = page_cells ? n : 0;
    }
    return page_cells;
}

bool ensure_frame_pixels(software_frame& frame, int32_t width, int32_t height) {
    // Capacity counts bytes: 80 by 25 cells of 8 by 16 pixels need 640 * 400 * 4 = 1024000. A
    // buffer that is already large enough is kept when the frame gets smaller.
    int64_t bytes = static_cast<int64_t>(width) * height * 4;
    if (frame.capacity < bytes) {
        std::free(frame.pixels);
        frame.pixels   = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(bytes)));
        frame.capacity = frame.pixels ? static_cast<int32_t>(bytes) : 0;
        if (!frame.pixels) return false;
    }
    frame.width  = width;
    frame.height = height;
    return true;
}

// The text-page part of a pass; true when the slot now holds a new frame.
bool build_text_frame(int32_t slot, const image_record* page) {
    page_view v = read_page(page);
    glyph_source g;
    if (!glyph_source_for(v.font, g) || v.columns <= 0 || v.rows <= 0 || !v.data || !v.palette) {
        return false;
    }
    const int32_t gw = font_width[v.font];
    const int32_t gh = font_height[v.font];
    const int32_t W  = v.columns * gw;
    const int32_t H  = v.rows * gh;

    // While compare holds, previous_cells and the newest frame can be relied on. Once it is
    // cleared, every cell is redrawn and previous_cells is written without being read.
    bool compare = frame_compare_valid.load() != 0;
    bool changed = false;

    const int32_t n = v.columns * v.rows * 2;
    uint8_t* cells  = ensure_page_cells(static_cast<size_t>(n));
    if (!cells) return false;
    // Comparison and drawing both use this copy. Reading the live page twice could record a
    // character in previous_cells that was not the one drawn.
    read_shared_bytes(cells, v.data, static_cast<size_t>(n));
    if (n != previous_cells_length) {
        std::free(previous_cells);
        previous_cells        = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
        // On failure the length goes back to 1, so the next pass allocates again.
        previous_cells_length = previous_cells ? n : 1;
        if (!previous_cells) return false;
        compare = false;
    }

    for (int i = 0; i < 256; i++) palette_now[i] = read_shared(v.palette[i]);
    if (!compare) {
        // Frames hold final colours, not palette indices, so a palette change makes pixels stale
        // even where the cell bytes are equal, and the whole page is redrawn.
        std::memcpy(palette_copy, palette_now, sizeof palette_copy);
    } else if (std::memcmp(palette_copy, palette_now, sizeof palette_copy) != 0) {
        std::memcpy(palette_copy, palette_now, sizeof palette_copy);
        compare = false;
    }
    if (compare && std::memcmp(cells, previous_cells, static_cast<size_t>(n)) != 0) changed = true;

    // The phase is 0 for ticks 0 to 7, 1 for ticks 8 to 15, and so on.
    blink_phase  = (display_tick_count & 8) != 0;
    cursor_phase = blink_phase;

    int32_t c = v.cursor_col - 1;
    int32_t r = v.cursor_row - 1;
    // With a wrap pending, the cursor is shown where the next character would go: from column 80
    // of row 5 it moves to column 1 of row 6. On the last row it stays put.
    if (v.wrap_pending == 2 && r < v.rows - 1) {
        r = r + 1;
        c = 0;
    }
    // Visible with rows 6 to 7 packs to 0x10607. A hidden cursor is 0 whatever its rows, so
    // reshaping it while hidden does not by itself call for a frame.
    const int32_t look = v.cursor_visible ? (1 << 16) | (v.cursor_start << 8) | v.cursor_stop : 0;
    const bool cursor_moved    = c != previous_cursor_column || r != previous_cursor_row;
    const bool cursor_restyled = look != previous_cursor_look;

    if (compare) {
        changed = changed || blink_phase != previous_blink_phase ||
                  cursor_phase != previous_cursor_phase || cursor_moved || cursor_restyled;
    } else {
        changed = true;
    }
    // Leaving here keeps the previous_ values as they were, still matching the newest frame.
    if (!changed) return false;

    software_frame& frame = frame_pool[slot];
    if (!ensure_frame_pixels(frame, W, H)) return false;

    // 0 marks a frame that stands alone; an incremental one carries the serial of the frame it was
    // copied from.
    frame.base_serial = 0;
    if (compare) {
        const int32_t source = newest_frame_slot;
        if (source < 0 || source == slot) {
            alert("Text Screen Update: Failed to locate previous frame's data for comparison");
            compare = false;
        } else if (frame_pool[source].width != W || frame_pool[source].height != H) {
            compare = false;
        } else {
            // The slot may hold an older picture, so the newest frame is copied in first; the
            // cells skipped below then already show the right pixels.
            std::memcpy(frame.pixels, frame_pool[source].pixels, static_cast<size_t>(W) * H * 4);
            frame.base_serial = frame_pool[source].serial.load();
        }
    }
    // The cells redrawn, so that the renderer can present just that part of the window.
    int32_t first_x = v.columns, first_y = v.rows, last_x = -1, last_y = -1;

    const bool blink_flipped   = blink_phase != previous_blink_phase;
    const bool cursor_flipped  = cursor_phase != previous_cursor_phase;
    const uint32_t cursor_rows = cursor_row_mask(v.cursor_start, v.cursor_stop, gh);
    const bool cursor_drawn    = v.cursor_visible != 0 && cursor_phase != 0;

    const int32_t row_bytes = v.columns * 2;
    for (int32_t y = 0; y < v.rows; y++) {
        // A row that did not change and holds no cursor, old or new, needs no cell test unless
        // blinking cells flip.
        if (compare && !blink_flipped && y != r && y != previous_cursor_row &&
            std::memcmp(cells + y * row_bytes, previous_cells + y * row_bytes, row_bytes) == 0) {
            continue;
        }
        for (int32_t x = 0; x < v.columns; x++) {
            const int32_t at     = (y * v.columns + x) * 2;
            const uint8_t ch     = cells[at];
            const uint8_t a      = cells[at + 1];
            const bool at_cursor = x == c && y == r;
            if (compare && ch == previous_cells[at] && a == previous_cells[at + 1]) {
                // A cell with unchanged bytes is still redrawn if it blinks and the phase flipped,
                // if the cursor on it flipped, moved or changed shape, or if the cursor was there
                // before and has to be wiped off.
                const bool redraw =
                    ((a & 0x80) != 0 && blink_flipped) ||
                    (at_cursor && (cursor_flipped || cursor_moved || cursor_restyled)) ||
                    (x == previous_cursor_column && y == previous_cursor_row &&
                     (cursor_moved || cursor_restyled));
                if (!redraw) continue;
            }
            // Attribute 0x9E gives background 1, foreground 14 and, from bit 7, blinking.
            const uint32_t b = (a >> 4) & 7;
            uint32_t f       = a & 15;
            // In this phase blinking text takes its background colour and so disappears.
            if ((a & 0x80) != 0 && blink_phase) f = b;
            const int32_t px = x * gw;
            const int32_t py = y * gh;
            draw_glyph(frame.pixels, W, px, py, g, ch, palette_copy[f], palette_copy[b]);
            if (at_cursor && cursor_drawn) {
                // Uses the attribute's own foreground rather than f, which may have just become
                // the background colour and would hide the cursor.
                draw_cursor(frame.pixels, W, px, py, gw, gh, cursor_rows, palette_copy[a & 15]);
            }
            previous_cells[at]     = ch;
            previous_cells[at + 1] = a;
            first_x                = std::min(first_x, x);
            last_x                 = std::max(last_x, x);
            first_y                = std::min(first_y, y);
            last_y                 = y;
        }
    }
    // Without a base, or when no cell was drawn, the changed area is the whole frame; the initial
    // bounds would otherwise give an inverted rectangle.
    if (!compare || last_x < 0) {
        first_x = first_y = 0;
        last_x            = v.columns - 1;
        last_y            = v.rows - 1;
    }
    // The bounds are inclusive pixels: cell columns 2 to 3 at 8 pixels each give left 16 and right
    // 31.
    frame.changed_left   = first_x * gw;
    frame.changed_top    = first_y * gh;
    frame.changed_right  = (last_x + 1) * gw - 1;
    frame.changed_bottom = (last_y + 1) * gh - 1;

    previous_blink_phase   = blink_phase;
    previous_cursor_phase  = cursor_phase;
    previous_cursor_column = c;
    previous_cursor_row    = r;
    previous_cursor_look   = look;
    frame_compare_valid.store(1);
    // Publishing comes after the pixels, size and changed area are complete, since the slot is
    // handed over here.
    frame_pool_publish(slot);
    newest_frame_slot = slot;
    return true;
}

void end_of_pass() {
    // Only a state of 1 moves to 2, so a run state of 0 is left alone. Likewise only -1 becomes 0
    // below, which uses up a single-frame request even if the pass found nothing to draw.
    int32_t asked = 1;
    if (screen_change_pause.compare_exchange_strong(asked, 2)) platform_sleep_ms(0);
    int32_t once = -1;
    auto_frames.compare_exchange_strong(once, 0);
}

} // namespace

// Frees previous_cells, so it must not run during a pass. With the length back at 1, the next text
// pass allocates again and draws a full frame. page_cells is kept, as it carries nothing from one
// pass to the next.
void display_state_reset() {
    display_tick_count = 0;
    std::free(previous_cells);
    previous_cells        = nullptr;
    previous_cells_length = 1;
    std::memset(palette_copy, 0, sizeof palette_copy);
    blink_phase            = 0;
    cursor_phase           = 0;
    previous_blink_phase   = 0;
    previous_cursor_phase  = 0;
    previous_cursor_column = -1;
    previous_cursor_row    = -1;
    previous_cursor_look   = -1;
    newest_frame_slot      = -1;
}

void produce_software_frame() {
    int32_t asked = 1;
    if (screen_change_pause.compare_exchange_strong(asked, 2)) platform_sleep_ms(0);
    // While the pause lasts, the page is not read, so the program thread can rebuild the screen;
    // passes resume once it stores 0.
    if (screen_change_pause.load() != 0) {
        end_of_pass();
        return;
    }
    // The newest slot is passed along because build_text_frame copies from it and needs a
    // different slot to draw into.
    const int32_t slot = frame_pool_reserve(newest_frame_slot);
    if (slot < 0) {
        alert("Software frame buffer: Failed to find available frame");
        return;
    }
    const image_record* page = display_image.load(std::memory_order_acquire);
    bool published           = false;
    // Pixel pages (compat_mode other than 0) do not occur in this system.
    if (page != nullptr && read_shared(page->compat_mode) == 0) {
        published = build_text_frame(slot, page);
    }
    if (published) {
        // The pointer is loaded once, so the one tested is the one called.
        if (void (*notify)() = frame_ready_notify.load()) notify();
    } else {
        frame_pool_release_unchanged(slot);
    }
    end_of_pass();
}

// Maps the program's cursor start and stop to glyph rows, bit 0 being the top one. The tests run
// in order, and later ones rely on the cases already taken.
uint32_t cursor_row_mask(uint8_t start, uint8_t stop, int32_t gh) {
    const int32_t s      = start;
    const int32_t e      = stop;
    const int32_t last   = gh - 1;
    // In a 16-row font, low cursors end at row 14, not 15: start 6 and stop 7 light rows 13 and
    // 14, mask 0x6000. With 8 rows they light 6 and 7.
    const int32_t bottom = last == 15 ? 14 : last;
    auto rows            = [&](int32_t from, int32_t to) {
        uint32_t mask = 0;
        for (int32_t row = from < 0 ? 0 : from; row <= to && row < gh; row++) mask |= 1u << row;
        return mask;
    };
    if (e == 0 && s == 0) return rows(0, 0);
    if (e == 0) return 0;
    // A stop above the start runs from the stop row to the bottom: start 7, stop 2 gives rows 2 to
    // 15 of 16.
    if (e < s) return rows(e, last);
    if (s == e && s <= 3) return rows(s, s);
    if (s == e) return rows(bottom, bottom);
    if (s >= 3 && e - s == 1) return rows(bottom - 1, bottom);
    if (s >= 3 && e - s == 2) return rows(bottom - 2, bottom);
    // Start 4, stop 7 gives the lower half: rows 8 to 15 of 16, or 7 to 13 of 14.
    if (s >= 3) return rows(gh - gh / 2, last);
    if (s <= 1 && e <= 3) return rows(s, e);
    if (s <= 1) return rows(s, last);
    // Only start 2 with a stop of 3 or more gets this far.
    if (e == 3) return rows(2, 3);
    if (e == 4) return rows(bottom - 2, bottom);
    return rows(2, last);
}

} // namespace vorlix
