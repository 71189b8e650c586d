// Mouse events: the 65536-entry ring, the device history with its 1024-state cap, wheel steps,
// clamped axes and raw movement derived from successive positions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/handle_list.h"
#include "input/input_devices.h"
#include "input/mouse.h"

using namespace vorlix;

namespace {

// Each test starts on newly created handle lists, mouse queue and input devices. The helpers count
// back from the newest record, so a test can name an entry or a state without knowing its slot.
struct mouse_fixture : ::testing::Test {
    void SetUp() override {
        handle_lists_create();
        mouse_queue_create();
        input_devices_create();
    }
    mouse_queue& queue() { return *mouse_queue_current(); }
    const mouse_event& entry(int32_t back) { // 0 = newest
        int32_t i = queue().write_index - back;
        // write_index is the slot of the newest entry, and going back from it may cross slot 0:
        // with write_index 0, one back is -1 + 65536 = 65535. One wrap is enough as long as back
        // stays below the ring's size.
        return queue().entries[i < 0 ? i + mouse_queue_entries : i];
    }
    input_device& device() { return *input_device_at(2); }
    uint8_t* state(int32_t back) { // 0 = newest
        device_state_history& h = device().history;
        // States lie one after another, oldest first, so the newest is at state_count - 1. Nothing
        // checks the range: back must be below state_count.
        return h.states + static_cast<size_t>(h.state_count - 1 - back) * h.state_size;
    }
    uint64_t serial(int32_t back) { // the state's last eight bytes
        uint64_t s;
        std::memcpy(&s, state(back) + device().history.state_size - 8, 8);
        return s;
    }
};

} // namespace

TEST_F(mouse_fixture, the_ring_keeps_the_newest_entries_once_it_went_round) {
    EXPECT_EQ(queue().last_index, 65535);
    const int32_t total = mouse_queue_entries + 10;
    for (int32_t n = 1; n <= total; n++) {
        // An append advances the index and then writes, so entry n lands in slot n until the ring
        // wraps: entry 65536 goes to slot 0 and entry 65546 to slot 10. The modulo keeps x within
        // int16_t.
        mouse_queue_append(&queue(), {static_cast<int16_t>(n % 30000), 0, 0, 0, 0});
        if (n == mouse_queue_entries - 1) {
            EXPECT_EQ(queue().read_index, 0) << "not full yet";
        }
    }
    EXPECT_EQ(queue().write_index, 10);
    EXPECT_EQ(queue().read_index, 11) << "each append past the end dropped the oldest";
    EXPECT_EQ(queue().entries[10].x, total % 30000);
    EXPECT_EQ(queue().entries[11].x, (total - 65535) % 30000) << "the oldest entry still kept";
}

TEST_F(mouse_fixture, the_device_history_stops_growing_at_1024_states) {
    // The last move has n = 2999, so its x is 2999 % 640 = 439, and 439 / 639 * 2 - 1 is about
    // 0.374.
    for (int n = 0; n < 3000; n++) mouse_moved(n % 640, n % 400, 640, 400);
    device_state_history& h = device().history;
    EXPECT_EQ(h.capacity, device_history_cap);
    EXPECT_EQ(h.state_count, device_history_cap);
    const uint64_t newest = serial(0);
    EXPECT_EQ(serial(1023), newest - 1023) << "oldest dropped";
    float* axes = device_state_axes(device(), state(0));
    EXPECT_FLOAT_EQ(axes[0], 2999 % 640 / 639.0f * 2 - 1);
    // At the cap, one more state pushes out one old one: the serial 1023 states back becomes
    // newest + 1 - 1023.
    mouse_moved(1, 1, 640, 400);
    EXPECT_EQ(serial(0), newest + 1) << "each change takes the next serial";
    EXPECT_EQ(serial(1023), newest - 1022);
}

TEST_F(mouse_fixture, buttons_and_wheel_steps) {
    mouse_button_pressed(1, 5, 6);
    mouse_button_pressed(3, 5, 6);
    // Button n is bit n - 1 of the mask, so buttons 1 and 3 give 0b101. The device state keeps one
    // byte a button, at index n - 1.
    EXPECT_EQ(entry(0).buttons, 0b101u);
    EXPECT_EQ(device_state_buttons(device(), state(0))[0], 1);
    EXPECT_EQ(device_state_buttons(device(), state(0))[2], 1);
    mouse_button_released(1, 7, 8);
    EXPECT_EQ(entry(0).buttons, 0b100u);
    EXPECT_EQ(entry(0).x, 7);
    EXPECT_EQ(device_state_buttons(device(), state(0))[0], 0);
    // Button 3 has to be up before the wheel turns, since its bit would otherwise stay in the
    // masks compared below.
    mouse_button_released(3, 7, 8);

    // One wheel step makes two ring entries and two device states, a press and its release. The
    // wheel value is -1 for a step up and +1 for a step down, and returns to 0 with the release.
    mouse_wheel(1, 9, 9);
    EXPECT_EQ(entry(1).buttons, 1u << 3) << "the step up is a press of button 4";
    EXPECT_EQ(entry(0).buttons, 0u) << "and its release";
    EXPECT_FLOAT_EQ(device_state_wheels(device(), state(1))[2], -1.0f);
    EXPECT_FLOAT_EQ(device_state_wheels(device(), state(0))[2], 0.0f);
    mouse_wheel(-1, 9, 9);
    EXPECT_EQ(entry(1).buttons, 1u << 4);
    EXPECT_FLOAT_EQ(device_state_wheels(device(), state(1))[2], 1.0f);
    EXPECT_FLOAT_EQ(device_state_wheels(device(), state(0))[2], 0.0f);
}

TEST_F(mouse_fixture, axes_are_clamped_to_the_frame) {
    struct row {
        int32_t x, y;
        float ax, ay;
    } rows[] = {
        {0, 0, -1.0f, -1.0f},
        {639, 399, 1.0f, 1.0f},
        {1500, -20, 1.0f, -1.0f}, // the black area of an enlarged window, or above it
        {320, 200, 320 / 639.0f * 2 - 1, 200 / 399.0f * 2 - 1},
    };
    // The divisor is the frame size less one, so that the last pixel reaches exactly 1. Pixel 320
    // of 640 is therefore slightly right of the centre, at about 0.0016.
    for (const row& r : rows) {
        mouse_moved(r.x, r.y, 640, 400);
        float* axes = device_state_axes(device(), state(0));
        EXPECT_FLOAT_EQ(axes[0], r.ax) << r.x;
        EXPECT_FLOAT_EQ(axes[1], r.ay) << r.y;
    }
}

TEST_F(mouse_fixture, raw_movement_comes_from_successive_positions) {
    mouse_button_pressed(1, 10, 10);
    const int32_t start = queue().write_index;
    mouse_moved(10, 10, 640, 400);
    EXPECT_EQ(queue().write_index, start + 1) << "the first position has nothing to compare";
    mouse_moved(13, 8, 640, 400);
    // One move added three entries: the position with no movement, the movement (13 - 10, 8 - 10)
    // with position and buttons, and a closing entry with zero movement. The checks below count
    // back from here, so a wrong total ends the test.
    ASSERT_EQ(queue().write_index, start + 4);
    EXPECT_EQ(entry(2).move_x, 0);
    EXPECT_EQ(entry(1).move_x, 3);
    EXPECT_EQ(entry(1).move_y, -2);
    EXPECT_EQ(entry(1).x, 13);
    EXPECT_EQ(entry(1).buttons, 1u);
    EXPECT_EQ(entry(0).move_x, 0);
    EXPECT_EQ(entry(0).move_y, 0);
    mouse_moved(13, 8, 640, 400);
    EXPECT_EQ(queue().write_index, start + 5) << "no movement, no raw report";
}
