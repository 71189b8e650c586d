// Mouse events: a bounded ring and the mouse device's state history.
// Everything here runs on the window thread (the freeglut mouse callbacks); nothing reads it
// in this system, but it must take events at any rate without growing without bound.
#pragma once

#include <cstdint>

#include "input/input_devices.h"

namespace vorlix {

struct mouse_event {
    int16_t x;        // pointer column in window pixels
    int16_t y;        // pointer row in window pixels
    uint32_t buttons; // bit 0 left, 1 middle, 2 right; bits 3 and 4 a wheel step up / down
    int16_t move_x;   // raw relative movement since the previous raw report, else 0
    int16_t move_y;
};

constexpr int32_t mouse_queue_entries = 65536;

// The 32-byte element of mouse_queue_list.
struct mouse_queue {
    mouse_event* entries; // mouse_queue_entries entries, zero-filled at creation
    int32_t last_index;   // highest index of the ring
    int32_t write_index;  // the newest entry
    int32_t read_index;   // the oldest entry still kept
};
static_assert(sizeof(mouse_queue) <= 32, "a mouse queue record is 32 bytes");

// Process entry, once mouse_queue_list exists: the one queue with 65536 entries, which receives
// the window's events and is the default queue; the serials and the last pointer position
// start afresh.
void mouse_queue_create();
mouse_queue* mouse_queue_current(); // the receiving queue, null before mouse_queue_create

// Appends an entry, dropping the oldest when the ring is full.
void mouse_queue_append(mouse_queue* queue, const mouse_event& event);

// A device state: the axis values, the wheel values (floats), one byte per button, and last the
// 64-bit serial of the change that made it. The history keeps at most this many, oldest first.
constexpr int32_t device_history_cap = 1024;
float* device_state_axes(input_device& device, uint8_t* state);      // axis values
float* device_state_wheels(input_device& device, uint8_t* state);    // wheel values
uint8_t* device_state_buttons(input_device& device, uint8_t* state); // one byte per button

// The window's mouse callbacks. Buttons 1-3 are left, middle and right, 4 and 5 a wheel step.
void mouse_button_pressed(int32_t button, int32_t x, int32_t y);
void mouse_button_released(int32_t button, int32_t x, int32_t y);
// Movement to (x, y) over a frame of frame_width x frame_height pixels (the axes are normalised
// against it); also reports the raw movement since the last one.
void mouse_moved(int32_t x, int32_t y, int32_t frame_width, int32_t frame_height);
void mouse_raw_movement(int32_t dx, int32_t dy);
void mouse_wheel(int32_t direction, int32_t x, int32_t y);

} // namespace vorlix
