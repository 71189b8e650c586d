// The display thread's frame passes over a full 80 x 25 page, each against one memcpy of a
// 640 x 400 x 4 frame in the same run: a full redraw, a frame after one changed cell (a copy of
// the previous frame plus one cell), and a blink-only frame (blinking cells and the cursor).
// The same with a marking with the mouse over the whole page: a full redraw with every cell
// inverse, a frame that marks or unmarks every cell, and a pass that finds nothing changed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/shared_flags.h"
#include "frames/frame_pass.h"
#include "frames/frame_pool.h"
#include "input/marked_cells.h"
#include "screen/fonts.h"
#include "screen/page_table.h"
#include "screen/text_screen.h"

using namespace vorlix;

namespace {

constexpr int columns = 80, rows = 25;

struct bench_page {
    std::vector<uint8_t> cells = std::vector<uint8_t>(columns * rows * 2);
    uint32_t palette[256]      = {};
    image_record record{};

    bench_page() {
        fonts_fill_metrics();
        fonts_fill_tables();
        for (int i = 0; i < columns * rows; i++) {
            cells[2 * i]     = static_cast<uint8_t>(33 + i % 90);
            cells[2 * i + 1] = static_cast<uint8_t>(i % 7 == 0 ? 0x1E : 0x07);
        }
        // One row of blinking text, as an application's warning line would be.
        for (int x = 0; x < columns; x++) cells[2 * (10 * columns + x) + 1] = 0x8C;
        record = text_page_record(cells.data(), columns, rows, palette);
        init_image_palette(&record);
        record.cursor_col     = 10;
        record.cursor_row     = 20;
        record.cursor_visible = 1;
        frame_pool_reset();
        frame_pass_reset();
        frame_compare_valid.store(0);
        screen_change_pause.store(0);
        display_image.store(&record);
        run_frame_pass(0);
    }
    ~bench_page() {
        display_image.store(nullptr);
        marked_cells_word.store(0);
    }
};

void memcpy_frame(benchmark::State& state) {
    std::vector<uint32_t> from(640 * 400, 0xFFAAAAAA), to(640 * 400);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 640 * 400 * 4);
}
BENCHMARK(memcpy_frame);

void full_frame(benchmark::State& state) {
    bench_page page;
    for (auto _ : state) {
        frame_compare_valid.store(0);
        run_frame_pass(0);
    }
}
BENCHMARK(full_frame);

void one_cell_frame(benchmark::State& state) {
    bench_page page;
    uint8_t ch = 'a';
    for (auto _ : state) {
        page.cells[2 * (5 * columns + 40)] = ch;
        ch                                 = ch == 'a' ? 'b' : 'a';
        run_frame_pass(0);
    }
}
BENCHMARK(one_cell_frame);

void blink_frame(benchmark::State& state) {
    bench_page page;
    int32_t tick = 0;
    for (auto _ : state) {
        tick += 8;
        run_frame_pass(tick);
    }
}
BENCHMARK(blink_frame);

void unchanged_pass(benchmark::State& state) {
    bench_page page;
    for (auto _ : state) run_frame_pass(0);
}
BENCHMARK(unchanged_pass);

const uint64_t whole_page_selected = marked_cells_word_of({0, columns* rows - 1}, 1);

void full_frame_selected(benchmark::State& state) {
    bench_page page;
    marked_cells_word.store(whole_page_selected);
    for (auto _ : state) {
        frame_compare_valid.store(0);
        run_frame_pass(0);
    }
}
BENCHMARK(full_frame_selected);

void select_whole_page_frame(benchmark::State& state) {
    bench_page page;
    bool marked = false;
    for (auto _ : state) {
        marked = !marked;
        marked_cells_word.store(marked ? whole_page_selected : 0);
        run_frame_pass(0);
    }
}
BENCHMARK(select_whole_page_frame);

void unchanged_pass_selected(benchmark::State& state) {
    bench_page page;
    marked_cells_word.store(whole_page_selected);
    run_frame_pass(0);
    for (auto _ : state) run_frame_pass(0);
}
BENCHMARK(unchanged_pass_selected);

} // namespace

BENCHMARK_MAIN();
