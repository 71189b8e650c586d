// Printing into the scrolling print view of the default screen: characters per second for
// 80-column PRINT statements, the cost of one scroll against a plain memmove of the same bytes
// (rows 2-24 up by one row: 23 x 160 bytes), and of one CLS against a memset of the page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "screen/fonts.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "screen/text_screen.h"

using namespace vorlix;

namespace {

image_record* fresh_screen() {
    error_pending.store(0);
    fonts_fill_metrics();
    fonts_fill_tables();
    image_table_reset();
    image_table_clear_and_reserve();
    set_screen_mode(0, 0, 0, 0, 0, 1);
    return image_state().write_image;
}

string_desc borrowed(const std::string& text) {
    string_desc s{};
    s.text        = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    s.length      = int32_t(text.size());
    s.is_borrowed = 1;
    return s;
}

// One PRINT statement of an 80-character item per iteration; from the 24th line on every
// statement scrolls the view.
void print_80_column_lines(benchmark::State& state) {
    fresh_screen();
    std::string line;
    for (int i = 0; i < 80; ++i) line += char('A' + i % 26);
    string_desc item  = borrowed(line);
    string_desc empty = borrowed("");
    for (auto _ : state) {
        print_item_fit(&item);
        print_string(&item, 0);
        print_string(&empty, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(print_80_column_lines);

// new_line on the view's bottom row: one block move of rows 2-24 and a blank row 24.
void scroll_view(benchmark::State& state) {
    image_record* page = fresh_screen();
    for (auto _ : state) {
        page->cursor_row = 24;
        new_line();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(scroll_view);

// The block move alone, on the same bytes of the same page.
void memmove_rows_2_to_24(benchmark::State& state) {
    image_record* page = fresh_screen();
    for (auto _ : state) {
        std::memmove(page->data, page->data + 160, 23 * 160);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(memmove_rows_2_to_24);

// CLS 0: the whole page of 80 x 25 cells blanked.
void clear_whole_page(benchmark::State& state) {
    fresh_screen();
    for (auto _ : state) {
        clear_screen(0, 0, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(clear_whole_page);

// A plain memset of the same 4000 bytes.
void memset_page(benchmark::State& state) {
    image_record* page = fresh_screen();
    for (auto _ : state) {
        std::memset(page->data, 0x20, 80 * 25 * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(memset_page);

} // namespace

BENCHMARK_MAIN();
