// The input-device list: the keyboard and the mouse, each with a history of states.
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

struct device_state_history {
    uint8_t* states;     // state_count states of state_size bytes, oldest first
    int32_t state_size;  // 4 per axis + 4 per wheel + 1 per button + 8-byte serial, rounded to 8
    int32_t state_count; // states held
    int32_t capacity;    // states the buffer has room for (doubles up to 1024)
};

struct input_device {
    int32_t kind;            // 2 keyboard, 3 mouse
    std::string description; // "[KEYBOARD][BUTTON]" ...
    int32_t buttons;         // button count
    int32_t axes;            // axis count
    int32_t wheels;          // wheel count
    std::string name;        // "Keyboard", "Mouse"
    device_state_history history;
};

constexpr int32_t input_device_capacity = 1000;

// Process entry: the list holds the keyboard (1) and the mouse (2), each with a history of two
// zero-filled states; an earlier list is forgotten.
void input_devices_create();
int32_t input_device_count();
// The entry numbered number, 1 to input_device_count(); null for any other number.
input_device* input_device_at(int32_t number);

} // namespace vorlix
