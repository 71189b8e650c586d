// Line input per keystroke: an accepted character (one parse of the line and one echo) and a
// Backspace (a redraw: page copy, reprint of the line, page copy back), for lines of several
// lengths. Keys come from a second thread through the typed-key buffer, with no poll wait.
// The CPU column is line input's own work: whenever it has caught up with the typing thread it
// sleeps until the next key is put, so the wall time also holds those hand-overs.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "input/key_buffers.h"
#include "platform/platform.h"
#include "process/process_entry.h"
#include "screen/image.h"
#include "screen/print.h"
#include "statements/line_input.h"
#include "strings/string_heap.h"

using namespace vorlix;

namespace {

string_desc* target = nullptr;

void set_up_once() {
    if (target != nullptr) return;
    static char name[]  = "line_input_bench";
    static char* args[] = {name, nullptr};
    prepare_process(1, args);
    line_input_poll_ms = 0;
    target             = string_new(0, false);
}

// Types the keys into one line_input call and returns when it has taken Enter.
void one_line(const std::string& keys) {
    clear_screen(0, 0, 0);
    const input_target targets[] = {{input_kind_string, target}};
    std::thread typist([&keys] {
        for (char c : keys)
            while (!bios_key_buffer_put(static_cast<uint8_t>(c), 0)) platform_sleep_ms(0);
    });
    line_input(targets, false);
    typist.join();
}

void accepted_characters(benchmark::State& state) {
    set_up_once();
    std::string keys(static_cast<size_t>(state.range(0)), 'x');
    keys += '\r';
    for (auto _ : state) one_line(keys);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(accepted_characters)->Arg(8)->Arg(80)->Arg(800)->Unit(benchmark::kMicrosecond);

// A line of n characters, then n Backspaces: each redraws the line that is left.
void backspaces(benchmark::State& state) {
    set_up_once();
    size_t n = static_cast<size_t>(state.range(0));
    std::string keys(n, 'x');
    keys += std::string(n, '\b');
    keys += '\r';
    for (auto _ : state) one_line(keys);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(backspaces)->Arg(8)->Arg(80)->Arg(800)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
