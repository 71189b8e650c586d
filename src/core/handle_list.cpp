/*
 * Keeps growable lists of fixed-size elements addressed by handles that start at 1.
 * handle_list_add reuses a slot from the free stack or takes the next one of the current block;
 * blocks are not moved, so element pointers stay valid as a list grows. The index maps a handle to
 * its element, and the word behind the element holds that handle while it is live and 0 once
 * removed. Locked lists guard adding and removing with mutexes, while handle_list_get takes no
 * lock.
 */
#include "core/handle_list.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"

namespace vorlix {

namespace {

runtime_handle_lists lists;

// The handle word sits on the next 8-byte boundary after the element.
size_t trailer_offset(const handle_list* list) {
    // Sizes 33 to 40 all give 40, which keeps the handle word aligned for atomic access.
    return (list->element_size + 7) & ~size_t{7};
}
size_t stride(const handle_list* list) {
    return trailer_offset(list) + 8;
}

// The handle word after an element: written under the list's locks, read by lock-free lookups.
std::atomic_ref<int64_t> trailer(const handle_list* list, uint8_t* element) {
    return std::atomic_ref<int64_t>(*reinterpret_cast<int64_t*>(element + trailer_offset(list)));
}

handle_list* make_list(size_t element_size, bool locked) {
    auto* list         = new handle_list{};
    list->element_size = element_size;
    list->locked       = locked;
    list->count.store(0);
    list->index.store(nullptr);
    return list;
}

// Guards a scope with one of a locked list's mutexes; does nothing for plain lists.
struct list_guard {
    platform_mutex* m;
    list_guard(handle_list* list, platform_mutex& mutex) : m(list->locked ? &mutex : nullptr) {
        if (m) platform_mutex_lock(*m);
    }
    ~list_guard() {
        if (m) platform_mutex_unlock(*m);
    }
};

bool grow_index(handle_list* list, int64_t handle) {
    if (handle <= list->index_capacity) return true;
    // Capacity grows as 2n + 1, for example from 3 to 7 to 15, until the handle fits.
    int64_t capacity = list->index_capacity * 2 + 1;
    while (capacity < handle) capacity = capacity * 2 + 1;
    // One entry more than the capacity, because handles start at 1 and entry 0 stays unused.
    auto* grown =
        static_cast<uint8_t**>(std::calloc(static_cast<size_t>(capacity) + 1, sizeof(uint8_t*)));
    if (grown == nullptr) return false;
    uint8_t** old = list->index.load();
    if (old != nullptr)
        std::memcpy(grown, old, (static_cast<size_t>(list->index_capacity) + 1) * sizeof(uint8_t*));
    // A lookup may still hold any earlier array, however many growths ago it loaded it, so old
    // arrays are never freed; together they are smaller than the current one.
    list->index_capacity = capacity;
    // Published after the copy, so a lookup sees either the old array or a complete new one.
    list->index.store(grown);
    return true;
}

} // namespace

handle_list* handle_list_new(size_t element_size) {
    return make_list(element_size, false);
}
handle_list* handle_list_new_locked(size_t element_size) {
    return make_list(element_size, true);
}

int64_t handle_list_add(handle_list* list) {
    list_guard add(list, list->add_lock);
    {
        // Taken inside add_lock, while handle_list_remove takes stack_lock alone, so the two
        // cannot deadlock. It is released before any block is allocated.
        list_guard stack(list, list->stack_lock);
        if (list->free_count > 0) {
            // The handle freed last is reused first, so callers must forget a handle once they
            // remove it.
            int64_t handle   = list->free_stack[--list->free_count];
            uint8_t* element = list->index.load()[handle];
            // Wiped before the handle word is set, so a lookup that finds the element live does
            // not see its former contents.
            std::memset(element, 0, list->element_size);
            trailer(list, element).store(handle);
            return handle;
        }
    }
    if (list->block == nullptr || list->block_used == list->block_capacity) {
        int64_t capacity = list->block_capacity * 2 + 1;
        // Zeroed memory gives new elements the same start as reused ones. The extra slot is needed
        // because block_used is raised before use, leaving slot 0 empty.
        auto* block =
            static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity) + 1, stride(list)));
        if (block == nullptr) {
            alert("list_add: failed to allocate new buffer, structure size:");
            alert_number(static_cast<int64_t>(list->element_size) + 8);
            return 0;
        }
        list->block          = block;
        list->block_capacity = capacity;
        list->block_used     = 0;
    }
    // count is the highest handle given out, not the number of live elements; removing does not
    // lower it.
    int64_t handle = list->count.load() + 1;
    // block_used has not moved yet, so after a failure the slot is still there for the next add.
    if (!grow_index(list, handle)) {
        alert("list_add: failed to allocate new buffer, structure size:");
        alert_number(static_cast<int64_t>(list->element_size) + 8);
        return 0;
    }
    list->block_used += 1;
    uint8_t* element = list->block + static_cast<size_t>(list->block_used) * stride(list);
    trailer(list, element).store(handle);
    list->index.load()[handle] = element;
    // Raised last: handle_list_get tests count first, so a handle in range already has its index
    // entry and handle word.
    list->count.store(handle);
    return handle;
}

void* handle_list_get(handle_list* list, int64_t handle) {
    if (handle < 1 || handle > list->count.load()) return nullptr;
    uint8_t* element = list->index.load()[handle];
    return trailer(list, element).load() == 0 ? nullptr : element;
}

// Returns -1 when removed, and 0 for a handle out of range, already removed, or when the free
// stack cannot grow.
int32_t handle_list_remove(handle_list* list, int64_t handle) {
    list_guard stack(list, list->stack_lock);
    if (handle < 1 || handle > list->count.load()) return 0;
    uint8_t* element = list->index.load()[handle];
    // Without this test a second removal would push the handle twice, and two adds would share one
    // element.
    if (trailer(list, element).load() == 0) return 0;
    if (list->free_count == list->free_capacity) {
        int64_t capacity = list->free_capacity * 2 + 1;
        auto* grown      = static_cast<int64_t*>(
            std::realloc(list->free_stack, static_cast<size_t>(capacity) * sizeof(int64_t)));
        // A failed realloc leaves the old stack intact, and the element stays live.
        if (grown == nullptr) return 0;
        list->free_stack    = grown;
        list->free_capacity = capacity;
    }
    list->free_stack[list->free_count++] = handle;
    // stack_lock is still held in a locked list, so no add can reuse the slot before this store
    // and then lose its new handle word.
    trailer(list, element).store(0);
    return -1;
}

// The element must belong to this list, whose element size locates the word; a removed element
// gives 0.
int64_t handle_list_handle_of(handle_list* list, const void* element) {
    return trailer(list, static_cast<uint8_t*>(const_cast<void*>(element))).load();
}

// Only the hardware image list is locked; the others must not be changed by two threads at once.
void handle_lists_create() {
    lists.mouse_queue_list      = handle_list_new(32);
    lists.file_stream_list      = handle_list_new(16);
    lists.connection_list       = handle_list_new(40);
    lists.connection_host_list  = handle_list_new(40);
    lists.hardware_image_list   = handle_list_new_locked(80);
    lists.hardware_command_list = handle_list_new(112);
}

const runtime_handle_lists& handle_lists() {
    return lists;
}

} // namespace vorlix
