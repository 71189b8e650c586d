/*
 * Records each pointer, button and wheel callback twice: as an entry in a fixed ring, and as a
 * full snapshot in the mouse device's history. The ring entry goes first and takes its button mask
 * from the newest entry already there, so the ring itself is the only store of which buttons are
 * down. A snapshot is made by opening a copy of the newest state, changing a few values and
 * committing it. mouse_queue_create has to run before entries are kept; without a queue the ring
 * half does nothing, while a device that is present still gets its snapshots.
 */
#include "input/mouse.h"

#include <cstdlib>
#include <cstring>

#include "core/handle_list.h"

namespace vorlix {

namespace {

constexpr int32_t mouse_device_number = 2; // second entry of the input-device list

// Window thread.
struct mouse_state {
    // 0 means no queue yet, which mouse_queue_current reports as null.
    int64_t mouse_queue_handle  = 0;     // queue that receives the window's events
    int64_t default_mouse_queue = 0;     // the queue the mouse statements would read
    uint64_t input_event_serial = 0;     // last serial stamped on a device state
    bool position_known         = false; // a previous pointer position exists for raw movement
    int32_t last_x              = 0;
    int32_t last_y              = 0;
};
mouse_state mouse;

// write_index names the newest entry, not the next free slot, so this also works on a fresh ring:
// slot 0 is zero-filled and reads as no buttons at (0, 0).
mouse_event newest_entry(const mouse_queue* queue) {
    return queue->entries[queue->write_index];
}

void append(int32_t x, int32_t y, uint32_t buttons, int32_t dx, int32_t dy) {
    mouse_queue* queue = mouse_queue_current();
    if (!queue) return;
    mouse_event e{static_cast<int16_t>(x), static_cast<int16_t>(y), buttons,
                  static_cast<int16_t>(dx), static_cast<int16_t>(dy)};
    mouse_queue_append(queue, e);
}

uint32_t current_buttons() {
    mouse_queue* queue = mouse_queue_current();
    return queue ? newest_entry(queue).buttons : 0;
}

// A device whose state_size is 0 counts as absent, because device_state_open places the serial by
// counting back 8 bytes from the end of a state.
input_device* mouse_device() {
    input_device* device = input_device_at(mouse_device_number);
    return device != nullptr && device->history.state_size > 0 ? device : nullptr;
}

// Maps 0 to size - 1 onto -1 to 1, clamping first: with size 640, position 0 gives -1 and both 639
// and 700 give 1. A size of 1 or less gives 0, which avoids dividing by zero.
float normalised(int32_t position, int32_t size) {
    if (size <= 1) return 0.0f;
    int32_t clamped = position < 0 ? 0 : position > size - 1 ? size - 1 : position;
    return static_cast<float>(clamped) / static_cast<float>(size - 1) * 2.0f - 1.0f;
}

// A change of the history: a copy of the newest state stamped with the next serial, made
// the newest by device_state_commit. Null when the history cannot grow.
uint8_t* device_state_open(input_device& device) {
    device_state_history& h = device.history;
    const size_t size       = static_cast<size_t>(h.state_size);
    if (h.state_count == h.capacity) {
        if (h.capacity < device_history_cap) {
            // Capacity doubles from 2 up to device_history_cap, so the history grows by realloc
            // only a few times.
            int32_t grown = h.capacity < 1 ? 2 : h.capacity * 2;
            if (grown > device_history_cap) grown = device_history_cap;
            // The result is kept apart from h.states until it is known to be good: when realloc
            // fails the old block is still valid and the history stays as it was.
            auto* states = static_cast<uint8_t*>(std::realloc(h.states, size * grown));
            if (!states) return nullptr;
            h.states   = states;
            h.capacity = grown;
        } else {
            // At the cap the oldest state is shifted out. With 1024 states the count drops to
            // 1023, and the new one goes into the last slot.
            std::memmove(h.states, h.states + size, size * (h.state_count - 1));
            h.state_count--;
        }
    }
    uint8_t* state = h.states + size * h.state_count;
    if (h.state_count > 0) {
        std::memcpy(state, state - size, size);
    } else {
        std::memset(state, 0, size);
    }
    // The copied bytes still carry the previous state's serial, so the last 8 are overwritten.
    // memcpy is used because the button bytes before them can leave the serial unaligned.
    uint64_t serial = ++mouse.input_event_serial;
    std::memcpy(state + size - 8, &serial, 8);
    return state;
}

// The opened slot is not part of the history until this count goes up; a second open without a
// commit would write over the same slot. The state pointer must not be used after the next open,
// which may move the block.
void device_state_commit(input_device& device) {
    device.history.state_count++;
}

} // namespace

void mouse_queue_create() {
    int64_t handle = handle_list_add(handle_lists().mouse_queue_list);
    auto* queue =
        static_cast<mouse_queue*>(handle_list_get(handle_lists().mouse_queue_list, handle));
    // If the entries cannot be allocated the record stays with a null pointer, and
    // mouse_queue_current then treats the queue as missing.
    if (queue) {
        queue->entries =
            static_cast<mouse_event*>(std::calloc(mouse_queue_entries, sizeof(mouse_event)));
        queue->last_index  = mouse_queue_entries - 1;
        queue->write_index = 0;
        queue->read_index  = 0;
    }
    // The reset comes before the handles are stored, as it clears them too.
    mouse                     = {};
    mouse.mouse_queue_handle  = handle;
    mouse.default_mouse_queue = handle;
}

mouse_queue* mouse_queue_current() {
    if (mouse.mouse_queue_handle == 0 || handle_lists().mouse_queue_list == nullptr) return nullptr;
    auto* queue = static_cast<mouse_queue*>(
        handle_list_get(handle_lists().mouse_queue_list, mouse.mouse_queue_handle));
    return queue && queue->entries ? queue : nullptr;
}

void mouse_queue_append(mouse_queue* queue, const mouse_event& event) {
    int32_t next = queue->write_index == queue->last_index ? 0 : queue->write_index + 1;
    // Reaching read_index means every slot is in use. With last_index 65535, write_index 65535 and
    // read_index 0, next is 0, so read_index moves to 1 and slot 0 is reused.
    if (next == queue->read_index) {
        queue->read_index = queue->read_index == queue->last_index ? 0 : queue->read_index + 1;
    }
    queue->entries[next] = event;
    queue->write_index   = next;
}

float* device_state_axes(input_device&, uint8_t* state) {
    return reinterpret_cast<float*>(state);
}

float* device_state_wheels(input_device& device, uint8_t* state) {
    return reinterpret_cast<float*>(state + 4 * device.axes);
}

// Axes and wheels are 4-byte floats, so with 2 axes and 3 wheels the wheels start at byte 8 and
// the buttons at byte 20.
uint8_t* device_state_buttons(input_device& device, uint8_t* state) {
    return state + 4 * (device.axes + device.wheels);
}

void mouse_button_pressed(int32_t button, int32_t x, int32_t y) {
    if (button < 1 || button > 5) return;
    // Button n is bit n - 1, so pressing button 4 adds 8 to the mask.
    append(x, y, current_buttons() | (1u << (button - 1)), 0, 0);
    input_device* device = mouse_device();
    if (!device) return;
    if (button <= 3) {
        if (uint8_t* state = device_state_open(*device)) {
            device_state_buttons(*device, state)[button - 1] = 1;
            device_state_commit(*device);
        }
        return;
    }
    // A wheel step becomes two states, the step and then 0. Without the second, each later state
    // would copy the step along.
    if (uint8_t* state = device_state_open(*device)) {
        device_state_wheels(*device, state)[2] = button == 4 ? -1.0f : 1.0f;
        device_state_commit(*device);
    }
    if (uint8_t* state = device_state_open(*device)) {
        device_state_wheels(*device, state)[2] = 0.0f;
        device_state_commit(*device);
    }
}

void mouse_button_released(int32_t button, int32_t x, int32_t y) {
    if (button < 1 || button > 5) return;
    append(x, y, current_buttons() & ~(1u << (button - 1)), 0, 0);
    input_device* device = mouse_device();
    // The press of button 4 or 5 has already put the wheel back to 0, so its release changes only
    // the ring.
    if (!device || button > 3) return;
    if (uint8_t* state = device_state_open(*device)) {
        device_state_buttons(*device, state)[button - 1] = 0;
        device_state_commit(*device);
    }
}

void mouse_moved(int32_t x, int32_t y, int32_t frame_width, int32_t frame_height) {
    append(x, y, current_buttons(), 0, 0);
    if (input_device* device = mouse_device()) {
        if (uint8_t* state = device_state_open(*device)) {
            float* axes = device_state_axes(*device, state);
            axes[0]     = normalised(x, frame_width);
            axes[1]     = normalised(y, frame_height);
            device_state_commit(*device);
        }
    }
    // Raw movement comes from successive positions, so nothing arrives while the pointer is
    // outside the window.
    if (mouse.position_known && (x != mouse.last_x || y != mouse.last_y)) {
        // A move from (100, 50) to (103, 48) reports 3 and -2. The first position ever seen only
        // sets the starting point.
        mouse_raw_movement(x - mouse.last_x, y - mouse.last_y);
    }
    mouse.position_known = true;
    mouse.last_x         = x;
    mouse.last_y         = y;
}

void mouse_raw_movement(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return;
    mouse_queue* queue = mouse_queue_current();
    if (!queue) return;
    // Taken by value before anything is appended, so both entries below repeat the same position
    // and buttons.
    mouse_event newest = newest_entry(queue);
    append(newest.x, newest.y, newest.buttons, dx, dy);
    // A second entry without movement follows, so the newest entry does not go on showing the
    // movement.
    append(newest.x, newest.y, newest.buttons, 0, 0);
}

void mouse_wheel(int32_t direction, int32_t x, int32_t y) {
    if (direction == 0) return;
    int32_t button = direction > 0 ? 4 : 5;
    // One call is one step whatever the size of direction: the press sets the wheel bit in the
    // ring and the release clears it again.
    mouse_button_pressed(button, x, y);
    mouse_button_released(button, x, y);
}

} // namespace vorlix
