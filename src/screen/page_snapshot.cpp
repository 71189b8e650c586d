#include "screen/page_snapshot.h"

#include <atomic>
#include <cstring>

#include "core/shared_flags.h"
#include "screen/fonts.h"
#include "screen/page_table.h"

namespace vorlix {

namespace {

// The program thread writes the page while another thread reads it, so every field is read
// with a relaxed atomic load.
template <class T> T read_shared(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

void read_shared_bytes(uint8_t* out, const uint8_t* in, size_t n) {
    size_t i = 0;
    if (reinterpret_cast<uintptr_t>(in) % alignof(uint64_t) == 0) {
        // Four words a round: a loop of one word ran at half speed or full depending on where
        // it landed in the code.
        for (; i + 32 <= n; i += 32) {
            const auto* words = reinterpret_cast<const uint64_t*>(in + i);
            const uint64_t w0 = read_shared(words[0]), w1 = read_shared(words[1]);
            const uint64_t w2 = read_shared(words[2]), w3 = read_shared(words[3]);
            std::memcpy(out + i, &w0, 8);
            std::memcpy(out + i + 8, &w1, 8);
            std::memcpy(out + i + 16, &w2, 8);
            std::memcpy(out + i + 24, &w3, 8);
        }
        for (; i + 8 <= n; i += 8) {
            uint64_t word = read_shared(*reinterpret_cast<const uint64_t*>(in + i));
            std::memcpy(out + i, &word, 8);
        }
    }
    for (; i < n; i++) out[i] = read_shared(in[i]);
}

} // namespace

bool snapshot_page(const image_record* page, int32_t tick_count, page_snapshot& now) {
    // Pixel pages (compat_mode other than 0) do not occur in this system.
    if (read_shared(page->compat_mode) != 0) return false;
    now.columns             = read_shared(page->width);
    now.rows                = read_shared(page->height);
    now.font                = read_shared(page->font);
    const uint8_t* data     = read_shared(page->data);
    const uint32_t* palette = read_shared(page->palette);
    int32_t c               = read_shared(page->cursor_col) - 1;
    int32_t r               = read_shared(page->cursor_row) - 1;
    now.cursor_visible      = read_shared(page->cursor_visible);
    now.cursor_start        = read_shared(page->cursor_start);
    now.cursor_stop         = read_shared(page->cursor_stop);
    const uint8_t wrap      = read_shared(page->wrap_pending);
    glyph_source g;
    if (!font_glyphs(now.font, g) || now.columns <= 0 || now.rows <= 0 || !data || !palette) {
        return false;
    }
    now.compare_valid = frame_compare_valid.load() != 0;

    const size_t n = static_cast<size_t>(now.columns) * now.rows * 2;
    now.cells.resize(n);
    read_shared_bytes(now.cells.data(), data, n);
    for (int i = 0; i < 256; i++) now.palette[i] = read_shared(palette[i]);

    // A full last column with wrap_pending 2 shows the cursor at the start of the next row.
    if (wrap == 2 && r < now.rows - 1) {
        r = r + 1;
        c = 0;
    }
    now.cursor_column = c;
    now.cursor_row    = r;
    now.blink_phase   = (tick_count & 8) != 0;
    now.cursor_phase  = now.blink_phase;
    return true;
}

} // namespace vorlix
