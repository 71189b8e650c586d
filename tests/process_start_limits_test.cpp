// How many threads of its own the GL driver is given when the process cannot have all it
// wants: a driver that counts on more than it gets waits for the missing ones for ever.
#include <gtest/gtest.h>

#include "process/start_limits.h"

using namespace vorlix;

TEST(start_limits, the_driver_gets_what_it_wants_or_what_is_spare_but_never_just_one) {
    struct row {
        int32_t spare, wanted, given;
    };
    const row rows[] = {
        {5, 2, 2}, {2, 2, 2}, {1, 2, 0}, {0, 2, 0}, // the two the program asks for
        {5, 8, 5}, {1, 8, 0},                       // more, asked for by the user
        {0, 0, 0}, {3, 0, 0}, {1, 1, 1},            // none, or one, asked for by the user
    };
    for (const row& r : rows) {
        EXPECT_EQ(driver_threads_given(r.spare, r.wanted), r.given)
            << r.spare << " spare, " << r.wanted << " wanted";
    }
}
