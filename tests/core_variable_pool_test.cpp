// The variable pool: sizes rounded to eight, and growth by twice the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/variable_pool.h"

using namespace vorlix;

TEST(variable_pool, rounds_to_eight_and_grows_by_twice_the_block) {
    variable_pool_init(64);
    auto* first  = static_cast<uint8_t*>(variable_pool_alloc(2));
    auto* second = static_cast<uint8_t*>(variable_pool_alloc(3));
    EXPECT_EQ(second - first, 8);
    EXPECT_EQ(variable_pool().start, first);

    variable_pool_alloc(16); // 32 of 64 bytes used: a 40-byte request no longer fits
    auto* grown = static_cast<uint8_t*>(variable_pool_alloc(40));
    EXPECT_EQ(variable_pool().start, grown);
    EXPECT_EQ(variable_pool().end - variable_pool().start, 40 + 2 * 64);
    EXPECT_EQ(variable_pool().next - grown, 40);
    std::memset(grown, 1, 40);
}
