#include "screen/shared_page.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/shared_flags.h"
#include "screen/shown_page.h"

namespace vorlix {

namespace {

constexpr size_t word = sizeof(uint64_t);

template <class T> void store_relaxed(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

void store_word(uint8_t* at, uint64_t value) {
    store_relaxed(*reinterpret_cast<uint64_t*>(at), value);
}

uint64_t load_word(const uint8_t* at) {
    uint64_t value;
    std::memcpy(&value, at, word);
    return value;
}

// Bytes before at reaches a word boundary, at most n.
size_t bytes_to_boundary(const uint8_t* at, size_t n) {
    return std::min(size_t(-reinterpret_cast<uintptr_t>(at) % word), n);
}

// The word loops below go four words a turn, each turn loading all four before it stores any:
// a turn then costs about its stores alone (twice as fast as one word a turn), and an overlap
// closer than four words still moves right.
constexpr size_t block = 4 * word;

// n bytes from from to to, lowest first: safe when to lies below from in an overlap.
void store_upwards(uint8_t* to, const uint8_t* from, size_t n) {
    size_t i = 0;
    for (const size_t head = bytes_to_boundary(to, n); i < head; ++i) store_relaxed(to[i], from[i]);
    for (; i + block <= n; i += block) {
        const uint64_t a = load_word(from + i), b = load_word(from + i + word),
                       c = load_word(from + i + 2 * word), d = load_word(from + i + 3 * word);
        store_word(to + i, a);
        store_word(to + i + word, b);
        store_word(to + i + 2 * word, c);
        store_word(to + i + 3 * word, d);
    }
    for (; i + word <= n; i += word) store_word(to + i, load_word(from + i));
    for (; i < n; ++i) store_relaxed(to[i], from[i]);
}

// n bytes from from to to, highest first: safe when to lies above from in an overlap.
void store_downwards(uint8_t* to, const uint8_t* from, size_t n) {
    size_t i          = n;
    const size_t tail = std::min(size_t(reinterpret_cast<uintptr_t>(to + n) % word), n);
    for (; i > n - tail; --i) store_relaxed(to[i - 1], from[i - 1]);
    for (; i >= block; i -= block) {
        const size_t at  = i - block;
        const uint64_t a = load_word(from + at), b = load_word(from + at + word),
                       c = load_word(from + at + 2 * word), d = load_word(from + at + 3 * word);
        store_word(to + at + 3 * word, d);
        store_word(to + at + 2 * word, c);
        store_word(to + at + word, b);
        store_word(to + at, a);
    }
    for (; i >= word; i -= word) store_word(to + i - word, load_word(from + i - word));
    for (; i > 0; --i) store_relaxed(to[i - 1], from[i - 1]);
}

uint8_t* cell_bytes(image_record* page, size_t cell) {
    return page->data + cell * 2;
}

// Every writer below ends here with the page it wrote: a change of the displayed page is news for
// the display thread, which then draws it at once instead of at its next frame step.
void page_written(const image_record* page) {
    if (page == display_image.load(std::memory_order_relaxed)) post_display_news();
}

} // namespace

void page_put_cells(image_record* page, size_t first, const uint8_t* cells, size_t count) {
    store_upwards(cell_bytes(page, first), cells, count * 2);
    page_written(page);
}

void page_put_text(image_record* page, size_t first, const uint8_t* text, size_t count,
                   uint8_t attr) {
    constexpr size_t chunk = 64; // cells put together on the stack, then stored in words
    uint8_t cells[chunk * 2];
    uint8_t* to = cell_bytes(page, first);
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(chunk, count - done);
        for (size_t k = 0; k < n; ++k) {
            cells[2 * k]     = text[done + k];
            cells[2 * k + 1] = attr;
        }
        store_upwards(to + done * 2, cells, n * 2);
        done += n;
    }
    page_written(page);
}

void page_fill_cells(image_record* page, size_t first, size_t count, uint16_t cell) {
    uint8_t* to        = cell_bytes(page, first);
    const size_t n     = count * 2;
    const uint8_t b[2] = {uint8_t(cell & 0xFF), uint8_t(cell >> 8)};
    size_t i           = 0;
    for (const size_t head = bytes_to_boundary(to, n); i < head; ++i)
        store_relaxed(to[i], b[i & 1]);
    // i is even or odd as the head was: the word starts with the cell's byte that falls there.
    uint8_t pattern[word];
    for (size_t k = 0; k < word; ++k) pattern[k] = b[(i + k) & 1];
    const uint64_t words = load_word(pattern);
    for (; i + block <= n; i += block) {
        store_word(to + i, words);
        store_word(to + i + word, words);
        store_word(to + i + 2 * word, words);
        store_word(to + i + 3 * word, words);
    }
    for (; i + word <= n; i += word) store_word(to + i, words);
    for (; i < n; ++i) store_relaxed(to[i], b[i & 1]);
    page_written(page);
}

void page_move_cells(image_record* page, size_t to, size_t from, size_t count) {
    if (to < from)
        store_upwards(cell_bytes(page, to), cell_bytes(page, from), count * 2);
    else if (to > from)
        store_downwards(cell_bytes(page, to), cell_bytes(page, from), count * 2);
    page_written(page);
}

void page_set_cursor(image_record* page, int32_t row, int32_t col) {
    store_relaxed(page->cursor_row, int16_t(row));
    store_relaxed(page->cursor_col, int16_t(col));
    page_written(page);
}

void page_set_wrap_pending(image_record* page, uint8_t wrap_pending) {
    store_relaxed(page->wrap_pending, wrap_pending);
    page_written(page);
}

void page_set_cursor_visible(image_record* page, uint8_t visible) {
    store_relaxed(page->cursor_visible, visible);
    page_written(page);
}

} // namespace vorlix
