// The page writer against plain memory functions: each write through it must leave exactly the
// page that memmove, memset or a plain copy of the same cells leaves, at every alignment of the
// cells (the writer stores words only at word boundaries) and for runs that overlap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/page_table.h"
#include "screen/shared_page.h"
#include "support/screen_dump.h"

using namespace vorlix;

namespace {

constexpr int columns       = 80;
constexpr int rows          = 25;
constexpr size_t page_bytes = size_t(columns) * rows * 2;
constexpr size_t margin     = 16; // bytes around the page that no write may touch

// An 80 x 25 page in a buffer of its own, offset bytes above a word boundary of the buffer. Every
// cell differs from its neighbours in its character, and rows alternate in their attribute.
struct page_in_buffer {
    std::vector<uint64_t> words; // the buffer, word-aligned
    image_record* page = nullptr;

    explicit page_in_buffer(size_t offset) : words((page_bytes + 2 * margin) / 8 + 1) {
        uint8_t* buffer = bytes();
        std::memset(buffer, 0xEE, words.size() * 8);
        uint8_t* cells = buffer + margin + offset;
        for (size_t i = 0; i < page_bytes / 2; ++i) {
            cells[2 * i]     = uint8_t(33 + i % 90);
            cells[2 * i + 1] = (i / columns) % 2 == 0 ? 0x07 : 0x1E;
        }
        page = image_at(create_image_record(cells, columns, rows, 0));
    }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    uint8_t* cell(size_t index) const { return page->data + 2 * index; }
};

// The written page must read as the reference does, and the bytes around it must be untouched.
void expect_same(const page_in_buffer& written, const page_in_buffer& reference,
                 const std::string& what) {
    EXPECT_EQ(screen_dump(written.page), screen_dump(reference.page)) << what;
    EXPECT_EQ(attribute_dump(written.page), attribute_dump(reference.page)) << what;
    EXPECT_TRUE(written.words == reference.words) << what << ": a byte outside the page changed";
}

class shared_page : public ::testing::Test {
  protected:
    void SetUp() override { make_default_screen(); }

    // Runs write on a page through the writer and plain on a page alike, at every offset.
    template <class Write, class Plain>
    void compare(const std::string& name, Write write, Plain plain) {
        for (size_t offset = 0; offset < 8; ++offset) {
            page_in_buffer written(offset), reference(offset);
            write(written);
            plain(reference);
            expect_same(written, reference, name + " at offset " + std::to_string(offset));
        }
    }
};

} // namespace

TEST_F(shared_page, moves_equal_memmove_up_and_down_overlapping_or_apart) {
    struct move {
        const char* name;
        size_t to, from, count;
    };
    const move moves[] = {
        {"the view scrolls up one row", 0, columns, 24 * columns},
        {"rows 4-10 scroll up one row", 3 * columns, 4 * columns, 6 * columns},
        {"one cell up", 10, 11, 101},
        {"three cells up", 7, 10, 333},
        {"one cell down", 11, 10, 101},
        {"five cells down", 15, 10, 477},
        {"apart, downwards", 1000, 3, 997},
        {"apart, upwards", 1, 1003, 996},
        {"the last cell to the first", 0, 1999, 1},
        {"a single cell down by one", 6, 5, 1},
        {"no cells", 0, 5, 0},
        {"onto itself", 42, 42, 100},
    };
    for (const move& m : moves) {
        compare(
            m.name, [&](page_in_buffer& p) { page_move_cells(p.page, m.to, m.from, m.count); },
            [&](page_in_buffer& p) { std::memmove(p.cell(m.to), p.cell(m.from), 2 * m.count); });
    }
}

TEST_F(shared_page, fills_equal_a_plain_fill_of_the_cell) {
    struct fill {
        const char* name;
        size_t first, count;
        uint16_t cell;
    };
    const fill fills[] = {
        {"the whole page", 0, 2000, blank_cell},
        {"the last row", 24 * columns, columns, 0x1E20},
        {"odd start, odd length", 1, 37, 0x4F41},
        {"one cell", 3, 1, 0x7042},
        {"four cells", 5, 4, 0x0243},
        {"from the second cell to the end", 1, 1999, 0x0744},
        {"the last cell", 1999, 1, 0x0745},
        {"no cells", 7, 0, 0x0746},
    };
    for (const fill& f : fills) {
        compare(
            f.name, [&](page_in_buffer& p) { page_fill_cells(p.page, f.first, f.count, f.cell); },
            [&](page_in_buffer& p) {
                for (size_t i = 0; i < f.count; ++i) {
                    p.cell(f.first + i)[0] = uint8_t(f.cell & 0xFF);
                    p.cell(f.first + i)[1] = uint8_t(f.cell >> 8);
                }
            });
    }
}

TEST_F(shared_page, text_and_copied_cells_equal_a_plain_copy) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += char('a' + i % 26);
    const auto* chars = reinterpret_cast<const uint8_t*>(text.data());
    struct run {
        const char* name;
        size_t first, count;
    };
    // The writer puts text together 64 cells at a time: runs end before, on and after that.
    const run runs[] = {
        {"one cell", 0, 1},  {"three cells from the second", 1, 3},
        {"63 cells", 5, 63}, {"64 cells", 2, 64},
        {"65 cells", 3, 65}, {"200 cells up to the last", 1800, 200},
        {"no cells", 9, 0},
    };
    for (const run& r : runs) {
        compare(
            std::string("text: ") + r.name,
            [&](page_in_buffer& p) { page_put_text(p.page, r.first, chars, r.count, 0x5B); },
            [&](page_in_buffer& p) {
                for (size_t i = 0; i < r.count; ++i) {
                    p.cell(r.first + i)[0] = chars[i];
                    p.cell(r.first + i)[1] = 0x5B;
                }
            });
    }

    std::vector<uint8_t> source(page_bytes + 1);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(0x80 + i % 101);
    const run copies[] = {{"a whole page", 0, 2000}, {"odd start and length", 13, 271}};
    for (const run& r : copies) {
        for (size_t from : {size_t{0}, size_t{1}}) { // word-aligned and odd sources
            compare(
                std::string("cells: ") + r.name + (from ? " from an odd source" : ""),
                [&](page_in_buffer& p) {
                    page_put_cells(p.page, r.first, source.data() + from, r.count);
                },
                [&](page_in_buffer& p) {
                    std::memcpy(p.cell(r.first), source.data() + from, 2 * r.count);
                });
        }
    }
}
