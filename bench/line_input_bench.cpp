// Line input per keystroke: an accepted character (one parse of the line and one echo) and a
// Backspace (a redraw: page copy, reprint of the line, page copy back), for lines of several
// lengths; for a number target, keys its item rule takes and keys it refuses (each refusal is a
// redraw too). Keys come from a second thread through the typed-key buffer, with no poll wait.
// The CPU column is line input's own work: whenever it has caught up with the typing thread it
// sleeps until the next key is put, so the wall time also holds those hand-overs. Last, the
// paste rate at the program's own pacing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "input/key_buffers.h"
#include "input/paste.h"
#include "platform/platform.h"
#include "process/process_entry.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "statements/line_input.h"
#include "strings/string_heap.h"

using namespace vorlix;

namespace {

string_desc* target = nullptr;
int16_t number      = 0;
input_target string_target[1];
input_target number_target[1] = {{16, &number}};

void set_up_once() {
    if (target != nullptr) return;
    static char name[]  = "line_input_bench";
    static char* args[] = {name, nullptr};
    prepare_process(1, args);
    set_line_input_pacing({.poll_ms = 0});
    target           = string_new(0, false);
    string_target[0] = {input_kind_string, target};
}

// Types the keys into one line_input call and returns when it has taken Enter.
void one_line(const std::string& keys, std::span<const input_target> targets) {
    clear_screen(0, 0, 0);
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
    for (auto _ : state) one_line(keys, string_target);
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
    for (auto _ : state) one_line(keys, string_target);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(backspaces)->Arg(8)->Arg(80)->Arg(800)->Unit(benchmark::kMicrosecond);

// Every target of the array given the same item, the items joined by commas, in one line;
// counts the keys before Enter.
template <typename T>
void every_target_given(benchmark::State& state, T (&numbers)[input_target_capacity], int32_t kind,
                        const char* item) {
    set_up_once();
    std::vector<input_target> targets;
    std::string keys;
    for (T& n : numbers) {
        targets.push_back({kind, &n});
        if (!keys.empty()) keys += ',';
        keys += item;
    }
    size_t count = keys.size();
    keys += '\r';
    for (auto _ : state) one_line(keys, targets);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// Sixteen 16-bit targets, each given its longest item: 111 keys, all taken, each one parsing
// the line so far again.
void integer_items(benchmark::State& state) {
    static int16_t numbers[input_target_capacity];
    every_target_given<int16_t>(state, numbers, 16, "-32768");
}
BENCHMARK(integer_items)->Unit(benchmark::kMicrosecond);

// A full 16-bit item, then n digits that would pass its range: each is refused.
void integer_refusals(benchmark::State& state) {
    set_up_once();
    std::string keys = "32767" + std::string(static_cast<size_t>(state.range(0)), '9') + "\r";
    for (auto _ : state) one_line(keys, number_target);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(integer_refusals)->Arg(8)->Arg(80)->Unit(benchmark::kMicrosecond);

// Sixteen double targets, each given "-1.25E-300": 175 keys, all taken.
void float_items(benchmark::State& state) {
    static double numbers[input_target_capacity];
    every_target_given<double>(state, numbers, input_kind_float | 64, "-1.25E-300");
}
BENCHMARK(float_items)->Unit(benchmark::kMicrosecond);

// A double item of 16 significant digits, then n digits more: each is refused.
void float_refusals(benchmark::State& state) {
    set_up_once();
    static double value          = 0;
    const input_target targets[] = {{input_kind_float | 64, &value}};
    std::string keys = "1.234567890123456" + std::string(static_cast<size_t>(state.range(0)), '7');
    keys += '\r';
    for (auto _ : state) one_line(keys, targets);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(float_refusals)->Arg(8)->Arg(80)->Unit(benchmark::kMicrosecond);

// A paste at the program's own pace: a feeder thread puts the letters (and Enter) through the
// paste feed and refills the typed-key buffer whenever the program's take makes room, as the
// selection thread does on the buffer's room notice, while line input takes them with its own
// waits. Letters per second of wall time.
std::atomic<uint32_t> room_word{0};
void room_notice() {
    platform_wake_all(room_word);
}

void pasted_letters(benchmark::State& state) {
    set_up_once();
    set_line_input_pacing({});
    bios_key_buffer_set_room_notice(room_notice);
    std::vector<typed_key> keys(static_cast<size_t>(state.range(0)), typed_key{'x', 0x2D});
    keys.push_back({13, 0x1C});
    for (auto _ : state) {
        clear_screen(0, 0, 0);
        std::thread feeder([&keys] {
            paste_feed feed;
            paste_feed_start(feed, keys, key_presses_so_far());
            for (;;) {
                const uint32_t seen = room_word.load();
                if (!paste_feed_step(feed)) break;
                platform_wait_while_equal(room_word, seen, 1000);
            }
        });
        line_input(string_target, false);
        feeder.join();
    }
    bios_key_buffer_set_room_notice(nullptr);
    set_line_input_pacing({.poll_ms = 0});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(pasted_letters)->Arg(1500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
