// Storage for the application's numeric variables: 8-byte-rounded bump allocation
// in blocks that are never returned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlix {

struct variable_pool_block {
    uint8_t* start = nullptr; // first byte of the current block
    uint8_t* next  = nullptr; // next free byte
    uint8_t* end   = nullptr; // one past the last byte
};

void variable_pool_init(size_t bytes);   // process entry: first block
void* variable_pool_alloc(size_t bytes); // not zeroed; error 504 (critical) when memory runs out
// The current block (program thread, and the process entry before it starts).
const variable_pool_block& variable_pool();

} // namespace vorlix
