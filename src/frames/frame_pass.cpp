#include "frames/frame_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "frames/frame_pool.h"
#include "input/marked_cells.h"
#include "platform/platform.h"
#include "screen/fonts.h"
#include "screen/page_table.h"

namespace vorlix {

frame_pass_state frame_pass;
std::atomic<void (*)()> frame_ready_notify{nullptr};
std::atomic<void (*)()> frame_shown_notify{nullptr};

namespace {

// Glyph bytes are 0 or ink: each pixel is one select between the two colours, eight or
// sixteen pixels of a glyph row at a time.
void draw_glyph(uint32_t* frame, int32_t frame_width, int32_t px, int32_t py, const glyph_source& g,
                uint8_t ch, uint32_t fg, uint32_t bg) {
    const uint8_t* glyph = g.table + ch * g.stride + g.offset;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i ink  = _mm_set1_epi32(static_cast<int>(fg));
    const __m128i diff = _mm_set1_epi32(static_cast<int>(fg ^ bg));
    // Lanes that are background (all ones) turn the ink colour into the background colour.
    auto put = [&](uint32_t* out, __m128i background) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_xor_si128(ink, _mm_and_si128(diff, background)));
    };
    for (int32_t row = 0; row < g.rows; row++) {
        uint32_t* out   = frame + static_cast<size_t>(py + row) * frame_width + px;
        const __m128i b = _mm_cmpeq_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyph + row * 8)), zero);
        __m128i bytes = b;
        if (g.double_width) {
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
            for (int k = 0; k < 8; k++) out[k] = bg ^ (diff & (0u - (in[k] != 0)));
        } else {
            for (int k = 0; k < 16; k++) out[k] = bg ^ (diff & (0u - (in[k / 2] != 0)));
        }
    }
#endif
}

void draw_cursor(uint32_t* frame, int32_t frame_width, int32_t px, int32_t py, int32_t gw,
                 int32_t gh, uint32_t rows, uint32_t colour) {
    for (int32_t row = 0; row < gh; row++) {
        if ((rows & (1u << row)) == 0) continue;
        uint32_t* out = frame + static_cast<size_t>(py + row) * frame_width + px;
        for (int32_t k = 0; k < gw; k++) out[k] = colour;
    }
}

bool ensure_frame_pixels(software_frame& frame, int32_t width, int32_t height) {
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

// The part of span within the cells first to last; every empty part is the same.
cell_span span_within(cell_span span, int32_t first, int32_t last) {
    const cell_span part{std::max(span.first, first), std::min(span.last, last)};
    return part.empty() ? cell_span{} : part;
}

// The visible flag and shape of the cursor as one word, so that a change of either is seen.
int32_t cursor_look(const page_snapshot& now) {
    return now.cursor_visible ? (1 << 16) | (now.cursor_start << 8) | now.cursor_stop : 0;
}

// The frame an incremental pass copies: the newest published one, when it has the size of the
// slot's frame. Null when there is none (reported: the record claims one exists) or it has
// another size; the pass then draws every cell.
const software_frame* frame_to_build_on(int32_t slot) {
    const int32_t source = frame_pass.newest_frame_slot;
    if (source < 0 || source == slot) {
        alert("Text Screen Update: Failed to locate previous frame's data for comparison");
        return nullptr;
    }
    const software_frame& base  = frame_pool[source];
    const software_frame& frame = frame_pool[slot];
    if (base.width != frame.width || base.height != frame.height) return nullptr;
    return &base;
}

// Draws the planned cells of now into the frame, over a copy of base when the plan builds on
// it, and notes in the frame what it changed.
void rasterise(software_frame& frame, const software_frame* base, const page_snapshot& now,
               const frame_plan& plan) {
    glyph_source g;
    font_glyphs(now.font, g);
    const int32_t gw = screen_fonts().font_width[now.font];
    const int32_t gh = screen_fonts().font_height[now.font];
    const int32_t W  = frame.width;

    frame.base_serial = 0;
    if (base != nullptr) {
        std::memcpy(frame.pixels, base->pixels, static_cast<size_t>(W) * frame.height * 4);
        frame.base_serial = base->serial.load();
    }
    const uint32_t cursor_rows = cursor_row_mask(now.cursor_start, now.cursor_stop, gh);
    const bool cursor_drawn    = now.cursor_visible != 0 && now.cursor_phase != 0;
    for (const cell_position& p : plan.cells) {
        const int32_t index = p.row * now.columns + p.column;
        const size_t at     = static_cast<size_t>(index) * 2;
        const uint8_t ch    = now.cells[at];
        const uint8_t a     = now.cells[at + 1];
        const bool hidden   = (a & 0x80) != 0 && now.blink_phase;
        uint32_t fore       = now.palette[a & 15];
        uint32_t back       = now.palette[(a >> 4) & 7];
        // Marked: inverse colours, text that blinks away keeping the inverse background.
        if (now.marked.holds(index)) std::swap(fore, back);
        const uint32_t ink   = hidden ? back : fore;
        const uint32_t paper = back;
        // The cursor takes the cell's colour, never the blink substitute.
        const uint32_t cursor_colour = fore;
        const int32_t px             = p.column * gw;
        const int32_t py             = p.row * gh;
        draw_glyph(frame.pixels, W, px, py, g, ch, ink, paper);
        if (cursor_drawn && p.column == now.cursor_column && p.row == now.cursor_row) {
            draw_cursor(frame.pixels, W, px, py, gw, gh, cursor_rows, cursor_colour);
        }
    }
    // So that the renderer can present just that part of the window.
    frame.changed_left   = plan.changed_cells.left * gw;
    frame.changed_top    = plan.changed_cells.top * gh;
    frame.changed_right  = (plan.changed_cells.right + 1) * gw - 1;
    frame.changed_bottom = (plan.changed_cells.bottom + 1) * gh - 1;
}

// The marking a pass draws over the page it read. A marking whose cells changed since the
// first pass that drew it is cleared, with a compare-exchange: a newer marking that the window
// thread made meanwhile stays, and is drawn instead.
cell_span shown_marked_cells(const page_snapshot& now) {
    uint64_t word = marked_cells_word.load();
    for (;;) {
        if (word == 0) {
            frame_pass.marked_word_seen = 0;
            frame_pass.marked_cells_seen.clear();
            return {};
        }
        const cell_span span = marked_span_of(word);
        bool changed = span.empty() || static_cast<size_t>(span.last) >= now.cells.size() / 2;
        if (!changed) {
            const auto first = now.cells.begin() + static_cast<ptrdiff_t>(span.first) * 2;
            const auto end   = now.cells.begin() + static_cast<ptrdiff_t>(span.last + 1) * 2;
            if (word != frame_pass.marked_word_seen) {
                frame_pass.marked_word_seen = word;
                frame_pass.marked_cells_seen.assign(first, end);
                return span;
            }
            changed = !std::equal(first, end, frame_pass.marked_cells_seen.begin(),
                                  frame_pass.marked_cells_seen.end());
        }
        if (!changed) return span;
        if (marked_cells_word.compare_exchange_strong(word, 0)) word = 0;
    }
}

// The text-page part of a pass; true when the slot now holds a new frame.
bool build_text_frame(int32_t slot, const image_record* page, int32_t tick_count) {
    page_snapshot& now = frame_pass.now;
    frame_plan& plan   = frame_pass.plan;
    if (!snapshot_page(page, tick_count, now)) return false;
    now.marked = shown_marked_cells(now);
    plan_frame(frame_pass.last, now, plan);
    if (!plan.changed) return false;

    software_frame& frame = frame_pool[slot];
    if (!ensure_frame_pixels(frame, now.columns * screen_fonts().font_width[now.font],
                             now.rows * screen_fonts().font_height[now.font])) {
        return false;
    }
    const software_frame* base = nullptr;
    if (!plan.whole) {
        base = frame_to_build_on(slot);
        if (base == nullptr) {
            now.compare_valid = false;
            plan_frame(frame_pass.last, now, plan);
        }
    }
    rasterise(frame, base, now, plan);

    // The plan's record becomes the last drawn; the old record's buffers serve the next plan.
    std::swap(frame_pass.last, plan.next);
    frame_compare_valid.store(1);
    frame_pool_publish(slot);
    frame_pass.newest_frame_slot = slot;
    return true;
}

void end_of_pass() {
    int32_t asked = 1;
    if (screen_change_pause.compare_exchange_strong(asked, 2)) platform_sleep_ms(0);
    int32_t once = -1;
    auto_frames.compare_exchange_strong(once, 0);
}

} // namespace

void frame_pass_reset() {
    frame_pass = {};
}

void plan_frame(const last_drawn& last, const page_snapshot& now, frame_plan& plan) {
    plan.changed = false;
    plan.whole   = false;
    plan.cells.clear();
    plan.changed_cells = {};
    const bool compare = now.compare_valid && last.previous_cells.size() == now.cells.size() &&
                         std::memcmp(last.palette_copy, now.palette, sizeof now.palette) == 0;
    const int32_t look        = cursor_look(now);
    const bool blink_flipped  = now.blink_phase != last.previous_blink_phase;
    const bool cursor_flipped = now.cursor_phase != last.previous_cursor_phase;
    const bool cursor_moved   = now.cursor_column != last.previous_cursor_column ||
                              now.cursor_row != last.previous_cursor_row;
    const bool cursor_restyled = look != last.previous_cursor_look;
    const bool marks_moved     = now.marked != last.previous_marked;
    if (compare && !blink_flipped && !cursor_flipped && !cursor_moved && !cursor_restyled &&
        !marks_moved && now.cells == last.previous_cells) {
        return;
    }
    plan.changed = true;
    plan.whole   = !compare;

    const int32_t columns   = now.columns;
    const int32_t rows      = now.rows;
    const size_t row_bytes  = static_cast<size_t>(columns) * 2;
    const uint8_t* cells    = now.cells.data();
    const uint8_t* previous = last.previous_cells.data();
    if (!compare) plan.cells.reserve(static_cast<size_t>(columns) * rows);
    int32_t first_x = columns, first_y = rows, last_x = -1, last_y = -1;
    for (int32_t y = 0; y < rows; y++) {
        const size_t row_at = y * row_bytes;
        // A row that did not change and holds no cursor, old or new, needs no cell test unless
        // blinking cells flip or its cells' marking changes.
        const int32_t row_first = y * columns;
        if (compare && !blink_flipped && y != now.cursor_row && y != last.previous_cursor_row &&
            span_within(now.marked, row_first, row_first + columns - 1) ==
                span_within(last.previous_marked, row_first, row_first + columns - 1) &&
            std::memcmp(cells + row_at, previous + row_at, row_bytes) == 0) {
            continue;
        }
        for (int32_t x = 0; x < columns; x++) {
            const size_t at  = row_at + static_cast<size_t>(x) * 2;
            const uint8_t ch = cells[at];
            const uint8_t a  = cells[at + 1];
            if (compare && ch == previous[at] && a == previous[at + 1]) {
                const bool at_cursor = x == now.cursor_column && y == now.cursor_row;
                const bool cursor_left =
                    x == last.previous_cursor_column && y == last.previous_cursor_row;
                const bool remarked =
                    now.marked.holds(row_first + x) != last.previous_marked.holds(row_first + x);
                const bool redraw =
                    ((a & 0x80) != 0 && blink_flipped) || remarked ||
                    (at_cursor && (cursor_flipped || cursor_moved || cursor_restyled)) ||
                    (cursor_left && (cursor_moved || cursor_restyled));
                if (!redraw) continue;
            }
            plan.cells.push_back({x, y});
            first_x = std::min(first_x, x);
            last_x  = std::max(last_x, x);
            first_y = std::min(first_y, y);
            last_y  = y;
        }
    }
    // A new frame with no cell drawn (the cursor moved outside the page) is named whole.
    if (!compare || last_x < 0) {
        plan.changed_cells = {0, 0, columns - 1, rows - 1};
    } else {
        plan.changed_cells = {first_x, first_y, last_x, last_y};
    }

    plan.next.previous_cells = now.cells;
    std::memcpy(plan.next.palette_copy, now.palette, sizeof now.palette);
    plan.next.previous_blink_phase   = now.blink_phase;
    plan.next.previous_cursor_phase  = now.cursor_phase;
    plan.next.previous_cursor_column = now.cursor_column;
    plan.next.previous_cursor_row    = now.cursor_row;
    plan.next.previous_cursor_look   = look;
    plan.next.previous_marked        = now.marked;
}

// A pass whose frame shows the blink phase of tick_count.
void run_frame_pass(int32_t tick_count) {
    display_news.exchange(0, std::memory_order_acq_rel);
    int32_t asked = 1;
    if (screen_change_pause.compare_exchange_strong(asked, 2)) platform_sleep_ms(0);
    if (screen_change_pause.load() != 0) {
        end_of_pass();
        return;
    }
    const int32_t slot = frame_pool_reserve(frame_pass.newest_frame_slot);
    if (slot < 0) {
        alert("Software frame buffer: Failed to find available frame");
        return;
    }
    const image_record* page = display_image.load(std::memory_order_acquire);
    if (page != nullptr && build_text_frame(slot, page, tick_count)) {
        timeline_mark_once(vorlix_timeline.first_frame);
        timeline_mark_after(vorlix_timeline.key_echoed, vorlix_timeline.key_frame);
        if (void (*notify)() = frame_ready_notify.load()) notify();
        if (void (*notify)() = frame_shown_notify.load()) notify();
    } else {
        frame_pool_release_unchanged(slot);
    }
    end_of_pass();
}

uint32_t cursor_row_mask(uint8_t start, uint8_t stop, int32_t gh) {
    const int32_t s      = start;
    const int32_t e      = stop;
    const int32_t last   = gh - 1;
    const int32_t bottom = last == 15 ? 14 : last;
    auto rows            = [&](int32_t from, int32_t to) {
        uint32_t mask = 0;
        for (int32_t row = from < 0 ? 0 : from; row <= to && row < gh; row++) mask |= 1u << row;
        return mask;
    };
    if (e == 0 && s == 0) return rows(0, 0);
    if (e == 0) return 0;
    if (e < s) return rows(e, last);
    if (s == e && s <= 3) return rows(s, s);
    if (s == e) return rows(bottom, bottom);
    if (s >= 3 && e - s == 1) return rows(bottom - 1, bottom);
    if (s >= 3 && e - s == 2) return rows(bottom - 2, bottom);
    if (s >= 3) return rows(gh - gh / 2, last);
    if (s <= 1 && e <= 3) return rows(s, e);
    if (s <= 1) return rows(s, last);
    if (e == 3) return rows(2, 3);
    if (e == 4) return rows(bottom - 2, bottom);
    return rows(2, last);
}

} // namespace vorlix
