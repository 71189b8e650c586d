// Fixed-size records addressed by handles 1, 2, 3 ...; freed handles are reused
// last-freed-first. Element blocks never move, so lookups need no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vorlix {

struct handle_list {
    size_t element_size;          // bytes of one record (each is followed by an 8-byte handle word)
    uint8_t* block;               // current element block; element 0 of every block stays empty
    int64_t block_capacity;       // elements of the current block beyond element 0
    int64_t block_used;           // elements handed out from the current block
    std::atomic<int64_t> count;   // handles issued so far; written under add_lock, read by lookups
    std::atomic<uint8_t**> index; // handle -> element address; read lock-free by lookups
    int64_t index_capacity;       // highest handle the index can hold
    int64_t* free_stack;          // freed handles waiting for reuse
    int64_t free_count;           // entries on free_stack
    int64_t free_capacity;        // room on free_stack
    bool locked;                  // additions and the stack are guarded by the two mutexes
    platform_mutex add_lock;      // held for a whole addition (locked lists)
    platform_mutex stack_lock;    // held while the free stack changes (locked lists)
};

handle_list* handle_list_new(size_t element_size);
handle_list* handle_list_new_locked(size_t element_size);
int64_t handle_list_add(handle_list* list);
void* handle_list_get(handle_list* list, int64_t handle);
int32_t handle_list_remove(handle_list* list, int64_t handle);
int64_t handle_list_handle_of(handle_list* list, const void* element);

// The runtime's lists, in the order handle_lists_create makes them. Null before it runs; made
// by the first thread before the others start, which then only read the pointers.
struct runtime_handle_lists {
    handle_list* mouse_queue_list      = nullptr; // 32-byte mouse queue records
    handle_list* file_stream_list      = nullptr; // 16-byte records (file streams: unused here)
    handle_list* connection_list       = nullptr; // 40-byte records (network: unused here)
    handle_list* connection_host_list  = nullptr; // 40-byte records (network: unused here)
    handle_list* hardware_image_list   = nullptr; // 80-byte hardware images, locked
    handle_list* hardware_command_list = nullptr; // 112-byte hardware graphics commands
};

// Process entry: makes every list, empty (tests: fresh lists; the old ones are not freed).
void handle_lists_create();
const runtime_handle_lists& handle_lists();

} // namespace vorlix
