// Handle lists: handles counted up and reused, bad handles, elements that stay put, and a
// locked list under concurrent adders and readers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/handle_list.h"

using namespace vorlix;

TEST(handle_list, handles_count_up_and_are_reused_last_freed_first) {
    handle_list* list = handle_list_new(24);
    std::vector<int64_t> handles;
    for (int i = 0; i < 20; ++i) handles.push_back(handle_list_add(list));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(handles[i], i + 1);

    // Handles 4 and 9 are freed in that order, so the next two adds must return 9 and then 4. With
    // both used up, the third add goes on from the 20 handles given out and returns 21.
    EXPECT_EQ(handle_list_remove(list, 4), -1);
    EXPECT_EQ(handle_list_remove(list, 9), -1);
    EXPECT_EQ(handle_list_remove(list, 9), 0) << "a free handle cannot be freed twice";
    EXPECT_EQ(handle_list_get(list, 4), nullptr);
    EXPECT_EQ(handle_list_get(list, 9), nullptr);

    EXPECT_EQ(handle_list_add(list), 9);
    EXPECT_EQ(handle_list_add(list), 4);
    EXPECT_EQ(handle_list_add(list), 21);
}

TEST(handle_list, bad_handles_look_up_as_null) {
    handle_list* list = handle_list_new(8);
    handle_list_add(list);
    // Only handle 1 exists here, so 2 is the nearest handle past the end and 1000 lies far beyond
    // it.
    for (int64_t h : {int64_t{0}, int64_t{-1}, int64_t{2}, int64_t{1000}}) {
        EXPECT_EQ(handle_list_get(list, h), nullptr) << h;
        EXPECT_EQ(handle_list_remove(list, h), 0) << h;
    }
}

TEST(handle_list, elements_stay_put_are_zeroed_and_know_their_handle) {
    handle_list* list = handle_list_new(16);
    std::vector<void*> addresses;
    for (int i = 1; i <= 100; ++i) {
        int64_t h = handle_list_add(list);
        auto* e   = static_cast<uint8_t*>(handle_list_get(list, h));
        ASSERT_NE(e, nullptr);
        for (int b = 0; b < 16; ++b) ASSERT_EQ(e[b], 0);
        // The non-zero fill gives the reuse check below its force: without it, slot 50 would read
        // as zero even if the second add cleared nothing.
        std::memset(e, 0xAB, 16);
        addresses.push_back(e);
        EXPECT_EQ(handle_list_handle_of(list, e), h);
    }
    std::set<void*> distinct(addresses.begin(), addresses.end());
    EXPECT_EQ(distinct.size(), 100u);
    // Looked up again only after the last add, so an element moved by a later add would show up as
    // a changed address.
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(handle_list_get(list, i), addresses[i - 1]);

    handle_list_remove(list, 50);
    EXPECT_EQ(handle_list_handle_of(list, addresses[49]), 0);
    int64_t again = handle_list_add(list);
    EXPECT_EQ(again, 50);
    auto* e = static_cast<uint8_t*>(handle_list_get(list, again));
    EXPECT_EQ(e, addresses[49]);
    for (int b = 0; b < 16; ++b) EXPECT_EQ(e[b], 0) << "a reused element starts zeroed";
}

TEST(handle_list, locked_list_survives_concurrent_adders_and_readers) {
    handle_list* list = handle_list_new_locked(80);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // Results are ignored, since a handle may be live or free at any moment while the writers
        // run.
        while (!done.load())
            for (int64_t h = 1; h <= 64; ++h) handle_list_get(list, h);
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                int64_t h = handle_list_add(list);
                // Each writer removes only handles it has just added. For i = 0, 3, ..., 198 that
                // makes 67 removals, leaving 133 live elements per writer and 532 in all.
                if (i % 3 == 0) handle_list_remove(list, h);
            }
        });
    for (auto& t : writers) t.join();
    // Set only after the writers have joined, so the lookups go on until the last add and remove.
    done.store(true);
    reader.join();
    size_t live = 0;
    for (int64_t h = 1; h <= list->count.load(); ++h)
        if (handle_list_get(list, h) != nullptr) ++live;
    EXPECT_EQ(live, size_t{4 * 200 - 4 * 67}) << "every add and remove must have taken effect";
}
