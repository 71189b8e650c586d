/*
 * Hands out variable storage by advancing next through one block and, when a request does not fit,
 * starts a larger block, so addresses already returned stay valid.
 */
#include "core/variable_pool.h"

#include <cstdlib>

#include "core/errors.h"

namespace vorlix {

namespace {

variable_pool_block pool;

} // namespace

const variable_pool_block& variable_pool() {
    return pool;
}

void variable_pool_init(size_t bytes) {
    auto* block = static_cast<uint8_t*>(std::malloc(bytes));
    if (block == nullptr) raise_error(error_code::variable_pool_exhausted);
    pool = {block, block, block + bytes};
}

void* variable_pool_alloc(size_t bytes) {
    size_t rounded = (bytes + 7) & ~size_t{7};
    uint8_t* old   = pool.next;
    // The test is strict: a request for exactly the remaining bytes starts a new block.
    if (static_cast<size_t>(pool.end - old) > rounded) {
        pool.next = old + rounded;
        return old;
    }
    // The rest of the current block is abandoned; blocks are never freed.
    size_t previous = static_cast<size_t>(pool.end - pool.start);
    // After a 1000-byte block, a 20-byte request rounds to 24 and gets a block of 2024.
    size_t size     = rounded + 2 * previous;
    auto* block     = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) raise_error(error_code::variable_pool_exhausted);
    pool = {block, block + rounded, block + size};
    return block;
}

} // namespace vorlix
