// One keystroke through the keyboard pipeline (press, release and the program thread taking
// it), plain and as a dead key and a letter composed by the window layer; loading the compose
// table when the window opens; and the cost of asking the X server for the lock states: on a
// kept connection, and with a connection opened for the query. The X figures need DISPLAY;
// without it they measure the fallback that reads every state as off.
#include <benchmark/benchmark.h>

#include <thread>

#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "platform/key_states.h"
#include "x11/key_lookup.h"

using namespace vorlix;

namespace {

platform_key_states all_off(bool) {
    return {};
}

void keystroke(benchmark::State& state) {
    platform_set_key_state_hook(all_off);
    key_buffers_init();
    keyboard_start();
    uint8_t text[2];
    for (auto _ : state) {
        character_event('e', true, 0, false);
        character_event('e', false, 0, false);
        benchmark::DoNotOptimize(bios_key_buffer_take(text));
    }
}
BENCHMARK(keystroke);

// What the toolkit would do with what it is told: a character goes to its callback.
void deliver(const looked_up_key& from_xlib) {
    const looked_up_key told = key_lookup(from_xlib);
    if (told.characters > 0) character_event(told.character, told.pressed, told.modifiers, false);
}

void composed_keystroke(benchmark::State& state) {
    platform_set_key_state_hook(all_off);
    key_buffers_init();
    keyboard_start();
    key_lookup_start("en_US.UTF-8");
    const looked_up_key dead_circumflex{.keycode = 49, .keysym = 0xFE52};
    const looked_up_key a{.keycode = 38, .keysym = 'a', .characters = 1, .character = 'a'};
    uint8_t text[2];
    for (auto _ : state) {
        for (looked_up_key key : {dead_circumflex, a}) {
            key.pressed = true;
            deliver(key);
            key.pressed = false;
            deliver(key);
        }
        benchmark::DoNotOptimize(bios_key_buffer_take(text));
    }
}
BENCHMARK(composed_keystroke);

void compose_table_load(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(key_lookup_start("de_DE.UTF-8"));
}
BENCHMARK(compose_table_load)->Unit(benchmark::kMillisecond);

void lock_sync(benchmark::State& state) {
    platform_set_key_state_hook(nullptr);
    key_buffers_init();
    for (auto _ : state) sync_lock_states();
}
BENCHMARK(lock_sync);

void lock_states_kept_connection(benchmark::State& state) {
    platform_set_key_state_hook(nullptr);
    platform_read_key_states(false); // opens this thread's connection
    for (auto _ : state) benchmark::DoNotOptimize(platform_read_key_states(false));
}
BENCHMARK(lock_states_kept_connection);

void lock_states_new_connection(benchmark::State& state) {
    platform_set_key_state_hook(nullptr);
    for (auto _ : state) {
        std::thread([] { benchmark::DoNotOptimize(platform_read_key_states(false)); }).join();
    }
}
BENCHMARK(lock_states_new_connection)->Unit(benchmark::kMillisecond);

void held_keys_new_connection(benchmark::State& state) {
    platform_set_key_state_hook(nullptr);
    for (auto _ : state) {
        std::thread([] { benchmark::DoNotOptimize(platform_read_key_states(true)); }).join();
    }
}
BENCHMARK(held_keys_new_connection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
