// The display thread's loop on a clock the test moves by hand: news of a changed screen brings
// one early pass at once, at most one per wake-up, and never a frame step, so blinking keeps
// its period and phase.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "frames/frame_pass.h"
#include "frames/frame_pool.h"
#include "input/key_buffers.h"
#include "platform/key_states.h"
#include "platform/platform.h"
#include "process/display_loop.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "statements/line_input.h"
#include "support/screen_dump.h"

using namespace vorlix;

namespace {

constexpr int64_t period = display_wake_up_ns;

// The test's clock: it stands still until the test moves it.
std::atomic<int64_t> fake_now{0};
std::atomic<int64_t> clock_reads{0}; // the loop's first read sets its first deadline

int64_t fake_now_ns() {
    clock_reads.fetch_add(1);
    return fake_now.load();
}

void fake_wait_until(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadline) {
    while (word.load() == seen && fake_now.load() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

constexpr display_clock test_clock = {fake_now_ns, fake_wait_until};

// False when done never held within 10 s (only a hang takes that long).
bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// What each published frame showed, recorded on the display thread as it publishes.
struct frame_record {
    int64_t at;         // the test clock then
    int64_t period;     // wake-ups done before it: the 16 ms between two wake-ups it fell in
    int32_t tick_count; // display_tick_count then
    int32_t blink_phase;
};
std::vector<frame_record> frames; // display thread while the loop runs, the test after

void record_frame() {
    frames.push_back({fake_now.load(), display_wake_up_count.load(), display_tick_count.load(),
                      frame_pass.last.previous_blink_phase});
}

// The frames recorded, one per line, for failure messages.
std::string frames_seen() {
    std::string out;
    for (const frame_record& f : frames) {
        out += "frame at " + std::to_string(f.at / 1000000) + " ms, after wake-up " +
               std::to_string(f.period) + ", step " + std::to_string(f.tick_count) + "\n";
    }
    return out;
}

platform_key_states no_keys(bool) {
    return {};
}

struct display_loop : ::testing::Test {
    image_record* page = nullptr;
    std::thread loop;

    void SetUp() override {
        strings_reset();
        std::memset(emulated_memory, 0, emulated_memory_size);
        strings_make_low_memory_strings();
        key_buffers_init();
        bios_key_buffer_clear();
        platform_set_key_state_hook(no_keys);
        page = make_default_screen();
        frame_pool_reset();
        frame_pass_reset();
        display_tick_count.store(0);
        frames.clear();
        exit_requested.store(0);
        exit_request_bits.store(0);
        stop_threads.store(0);
        display_news.store(0);
        fake_now.store(0);
        frame_ready_notify.store(record_frame);
    }

    void TearDown() override {
        if (loop.joinable()) stop();
        frame_ready_notify.store(nullptr);
        platform_set_key_state_hook(nullptr);
    }

    void start() {
        const int64_t reads = clock_reads.load();
        loop                = std::thread([] { display_thread_loop(test_clock); });
        ASSERT_TRUE(wait_until([&] { return clock_reads.load() > reads; }));
    }

    // Moves the clock to the next wake-up and waits until the loop has taken it.
    void wake_up() {
        const int64_t before = display_wake_up_count.load();
        fake_now.fetch_add(period);
        ASSERT_TRUE(wait_until([&] { return display_wake_up_count.load() > before; }));
    }

    // Asks for the exit and lets the loop reach the end of its wake-up; the loop returns.
    void stop() {
        exit_requested.store(1);
        fake_now.fetch_add(period);
        loop.join();
    }

    void print(const char* text) {
        const uint32_t mark = string_state().temp_list_count;
        print_string(string_new_cstr(text), 0);
        release_temporaries(mark, 0);
    }
};

} // namespace

TEST_F(display_loop, a_key_typed_at_the_prompt_is_in_a_frame_before_the_next_frame_step) {
    print("oeffnen: ");
    start();
    wake_up(); // the first frame step draws the prompt
    ASSERT_EQ(display_tick_count.load(), 1) << "the wake-up is counted once its step is done";

    string_desc* answer          = string_new(0, false);
    const input_target targets[] = {{input_kind_string, answer}};
    set_line_input_pacing({.idle_limit_ms = 60000});
    vorlix_timeline.key_echoed.store(0);
    vorlix_timeline.key_frame.store(0);
    const int64_t early = early_pass_count.load();
    std::thread program([&] { line_input(targets, true); });
    // Line input shows the cursor: that news has this wake-up's early pass. The next wake-up
    // syncs the lock keys, and the one after it would be the next frame step.
    ASSERT_TRUE(wait_until([&] { return early_pass_count.load() > early; }));
    wake_up();
    ASSERT_TRUE(bios_key_buffer_put('E', 0x12));
    // The clock stands still: only an early pass can put the echoed key into a frame.
    EXPECT_TRUE(wait_until([] {
        const int64_t echoed = vorlix_timeline.key_echoed.load();
        return echoed != 0 && vorlix_timeline.key_frame.load() >= echoed;
    })) << "no frame after the echo while the clock stood still";
    ASSERT_TRUE(bios_key_buffer_put('\r', 0x1C));
    program.join();
    stop();

    EXPECT_EQ(display_tick_count.load(), 1) << "no frame step may have come";
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().tick_count, 1) << frames_seen();
    const std::vector<uint8_t>& drawn = frame_pass.last.previous_cells;
    ASSERT_EQ(drawn.size(), 80u * 25 * 2);
    std::string row1;
    for (int x = 0; x < 10; ++x) row1 += static_cast<char>(drawn[2 * x]);
    EXPECT_EQ(row1, "oeffnen: E");
}

TEST_F(display_loop, a_printing_loop_gets_at_most_two_passes_a_wake_up) {
    start();
    std::atomic<bool> printing{true};
    std::thread program([&] {
        while (printing.load()) print("Willkommen ");
    });
    const int64_t passes = display_pass_count.load(), early = early_pass_count.load();
    for (int i = 0; i < 40; ++i) {
        // The clock stands still between two wake-ups while the program prints without pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wake_up();
        if (HasFatalFailure()) break;
    }
    printing.store(false);
    program.join();
    stop();
    // 40 wake-ups: at most one early pass each, and 20 frame steps.
    EXPECT_LE(display_pass_count.load() - passes, 40 + 20 + 1);
    // The passes that drew a frame (all but those that found nothing new once the printing
    // stopped), by the 16 ms they fell in.
    std::map<int64_t, int> per_period;
    for (const frame_record& f : frames) per_period[f.period]++;
    for (const auto& [p, count] : per_period) EXPECT_LE(count, 2) << "16 ms period " << p;
    EXPECT_GE(early_pass_count.load() - early, 10) << "news must bring early passes";
}

TEST_F(display_loop, early_passes_keep_the_blink_period_and_phase) {
    poke_row(page, 1, "blink");
    for (int col = 1; col <= 5; ++col) page->data[2 * (col - 1) + 1] = 0x87; // blinking grey
    auto run = [&](bool with_news) {
        frames.clear();
        frame_pass_reset();
        display_tick_count.store(0);
        frame_pool_reset();
        frame_compare_valid.store(0);
        fake_now.store(0);
        exit_requested.store(0);
        start();
        for (int i = 0; i < 70; ++i) {
            if (with_news) {
                // A key's echo between two wake-ups, then its erasure.
                const int64_t early = early_pass_count.load();
                put_character(i % 2 ? 'x' : ' ');
                EXPECT_TRUE(wait_until([&] { return early_pass_count.load() > early; }));
            }
            wake_up();
            if (HasFatalFailure()) break;
        }
        stop();
        // The moments the blinking cells changed phase, and the steps counted.
        std::vector<int64_t> flips;
        for (size_t k = 1; k < frames.size(); ++k)
            if (frames[k].blink_phase != frames[k - 1].blink_phase) flips.push_back(frames[k].at);
        flips.push_back(display_tick_count.load());
        return flips;
    };
    const std::vector<int64_t> quiet = run(false);
    const std::vector<int64_t> busy  = run(true);
    EXPECT_EQ(quiet.back(), 35) << "a frame step every second wake-up";
    ASSERT_GE(quiet.size(), 4u) << "the blinking cells changed phase";
    EXPECT_EQ(busy, quiet);
}

TEST_F(display_loop, no_pass_while_auto_frames_is_0) {
    auto_frames.store(0);
    const int64_t passes = display_pass_count.load();
    start();
    wake_up();
    print("news");
    wake_up();
    wake_up();
    stop();
    auto_frames.store(1);
    EXPECT_EQ(display_pass_count.load(), passes);
    EXPECT_EQ(display_tick_count.load(), 2) << "the frame steps are counted all the same";
}
