/*
 * Builds a fixed table of two devices, keyboard and mouse, and serves its entries by number.
 * input_devices_create must run first, since until then the count is 0 and each lookup gives null.
 */
#include "input/input_devices.h"

#include <cstdlib>

#include "core/errors.h"

namespace vorlix {

namespace {

// Room for every entry from the start; the process entry fills the first two.
struct input_device_list {
    input_device entries[input_device_capacity + 1]; // numbered from 1
    int32_t input_device_count = 0;
};
input_device_list input_devices;

// The previous history buffer is freed before a new one is allocated, so creating the list again
// doesn't leak.
void add_device(int32_t number, int32_t kind, const char* description, int32_t buttons,
                int32_t axes, int32_t wheels, const char* name) {
    input_device& d       = input_devices.entries[number];
    d.kind                = kind;
    d.description         = description;
    d.buttons             = buttons;
    d.axes                = axes;
    d.wheels              = wheels;
    d.name                = name;
    // Rounded up to a multiple of 8: the mouse needs 4*2 + 4*3 + 3 + 8 = 31 bytes and gets 32.
    int32_t size          = 4 * axes + 4 * wheels + buttons + 8;
    d.history.state_size  = (size + 7) & ~7;
    d.history.capacity    = 2;
    d.history.state_count = 2;
    std::free(d.history.states);
    d.history.states =
        static_cast<uint8_t*>(std::calloc(2, static_cast<size_t>(d.history.state_size)));
    if (d.history.states == nullptr) raise_error(error_code::out_of_memory);
}

} // namespace

void input_devices_create() {
    add_device(1, 2, "[KEYBOARD][BUTTON]", 512, 0, 0, "Keyboard");
    add_device(2, 3, "[MOUSE][BUTTON][AXIS][WHEEL]", 3, 2, 3, "Mouse");
    // Raised once both entries are filled, because input_device_at goes by this count.
    input_devices.input_device_count = 2;
}

int32_t input_device_count() {
    return input_devices.input_device_count;
}

input_device* input_device_at(int32_t number) {
    if (number < 1 || number > input_devices.input_device_count) return nullptr;
    return &input_devices.entries[number];
}

} // namespace vorlix
