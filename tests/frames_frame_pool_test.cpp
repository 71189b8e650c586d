// The frame pool protocol: the producer's and the renderer's choice of slot, the invariants
// over every reachable pool, and the display thread and the renderer running against each
// other.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "frames/frame_pool.h"

using namespace vorlix;

namespace {

constexpr int32_t F = frame_free, L = frame_filling, R = frame_ready, S = frame_shown;

frame_pool_view view_of(std::initializer_list<int32_t> states,
                        std::initializer_list<int64_t> serials) {
    frame_pool_view v{};
    int i = 0;
    for (int32_t s : states) v.state[i++] = s;
    i = 0;
    for (int64_t s : serials) v.serial[i++] = s;
    return v;
}

} // namespace

TEST(frame_pool_picks, producer_choice) {
    struct row {
        frame_pool_view view;
        int32_t keep;
        int32_t expected;
    } rows[] = {
        {view_of({F, F, F}, {0, 0, 0}), -1, 2}, // highest-numbered free slot
        {view_of({R, F, F}, {1, 0, 0}), 0, 2},  // a free slot beats a ready one
        {view_of({R, R, S}, {5, 6, 4}), 1, 0},  // no free: the oldest ready, never the newest
        {view_of({R, R, R}, {7, 5, 6}), 0, 1},  // oldest ready among three
        {view_of({R, S, F}, {5, 4, 0}), 0, 2},  // the shown slot is never taken
        {view_of({S, R, F}, {6, 7, 0}), 1, 2},  {view_of({F, S, R}, {0, 6, 7}), 2, 0},
        {view_of({F, R, S}, {3, 7, 6}), 1, 0},  // the newest frame is kept even when free won't do
        {view_of({S, S, R}, {5, 4, 6}), 2, -1}, // two shown cannot happen; nothing to take then
        {view_of({L, R, S}, {8, 7, 6}), 1, -1}, // the filling slot is not taken twice
    };
    for (const row& r : rows) {
        EXPECT_EQ(pick_slot_for_filling(r.view, r.keep), r.expected)
            << r.view.state[0] << r.view.state[1] << r.view.state[2] << " keep " << r.keep;
    }
}

TEST(frame_pool_picks, renderer_choice) {
    struct row {
        frame_pool_view view;
        int32_t chosen;
        bool is_new;
        uint32_t drops;
    } rows[] = {
        {view_of({F, F, F}, {0, 0, 0}), -1, false, 0}, // nothing produced yet
        {view_of({R, F, F}, {1, 0, 0}), 0, true, 0},   // first frame
        {view_of({R, R, F}, {1, 2, 0}), 1, true, 1},   // two frames: the newer, older freed
        {view_of({S, R, R}, {1, 2, 3}), 2, true, 3},   // shown and older ready both dropped
        {view_of({S, F, F}, {4, 0, 0}), 0, false, 0},  // nothing new: the shown one again
        {view_of({S, L, F}, {4, 5, 0}), 0, false, 0},  // a frame being filled is ignored
        {view_of({R, S, L}, {6, 7, 8}), 1, false, 0},  // ready but older than shown: not taken
        {view_of({L, S, R}, {9, 7, 8}), 2, true, 2},   // filling slot never dropped
    };
    for (const row& r : rows) {
        render_pick p = pick_slot_for_render(r.view);
        EXPECT_EQ(p.chosen, r.chosen) << r.view.state[0] << r.view.state[1] << r.view.state[2];
        EXPECT_EQ(p.is_new, r.is_new) << r.view.state[0] << r.view.state[1] << r.view.state[2];
        EXPECT_EQ(p.drop_mask, r.drops) << r.view.state[0] << r.view.state[1] << r.view.state[2];
    }
}

// Every pool the protocol can reach: at most one slot shown, at most one filling, distinct
// serials, the producer's newest frame ready or shown and the newest of all held frames.
TEST(frame_pool_picks, invariants_over_all_reachable_pools) {
    const int32_t states[]     = {F, L, R, S};
    const int64_t orders[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    int checked                = 0;
    for (int32_t a : states)
        for (int32_t b : states)
            for (int32_t c : states)
                for (const auto& order : orders)
                    for (int32_t keep = -1; keep < 3; keep++) {
                        frame_pool_view v = view_of({a, b, c}, {order[0], order[1], order[2]});
                        int shown = 0, filling = 0;
                        for (int i = 0; i < 3; i++) {
                            shown += v.state[i] == S;
                            filling += v.state[i] == L;
                        }
                        if (shown > 1 || filling > 1) continue;
                        bool keep_ok = keep < 0 || v.state[keep] == R || v.state[keep] == S;
                        for (int i = 0; keep >= 0 && i < 3; i++) {
                            bool held = v.state[i] == R || v.state[i] == S;
                            if (held && v.serial[i] > v.serial[keep]) keep_ok = false;
                        }
                        if (!keep_ok) continue;
                        checked++;

                        if (filling == 0) {
                            int32_t p = pick_slot_for_filling(v, keep);
                            ASSERT_GE(p, 0) << "the producer always finds a slot";
                            EXPECT_NE(p, keep);
                            EXPECT_TRUE(v.state[p] == F || v.state[p] == R);
                        }

                        render_pick r         = pick_slot_for_render(v);
                        frame_pool_view after = v;
                        for (int i = 0; i < 3; i++) {
                            if (r.drop_mask & (1u << i)) {
                                EXPECT_NE(v.state[i], L) << "a filling slot is never dropped";
                                EXPECT_NE(i, keep) << "the newest frame is never dropped";
                                after.state[i] = F;
                            }
                        }
                        if (r.is_new) after.state[r.chosen] = S;
                        int shown_after = 0;
                        for (int i = 0; i < 3; i++) shown_after += after.state[i] == S;
                        EXPECT_LE(shown_after, 1);
                        int64_t newest_ready = 0;
                        for (int i = 0; i < 3; i++) {
                            if (v.state[i] == R && v.serial[i] > newest_ready)
                                newest_ready = v.serial[i];
                        }
                        int64_t shown_serial = 0;
                        for (int i = 0; i < 3; i++) {
                            if (v.state[i] == S) shown_serial = v.serial[i];
                        }
                        if (newest_ready > shown_serial) {
                            ASSERT_TRUE(r.is_new);
                            EXPECT_EQ(v.serial[r.chosen], newest_ready);
                        }
                    }
    EXPECT_GT(checked, 100);
}

// The display thread and the renderer running flat out against each other: every frame the
// renderer takes holds one serial in all its pixels, and every pass the producer copies from
// holds the serial of the frame it published last.
TEST(frame_pool_live, producer_and_renderer_never_share_a_slot) {
    frame_pool_reset();
    constexpr int32_t words = 4096;
    std::atomic<bool> stop{false};
    std::atomic<int> bad_copies{0}, bad_shows{0}, failures{0};
    std::atomic<int64_t> shown_count{0};

    std::thread producer([&] {
        int32_t keep            = -1;
        uint32_t last_published = 0;
        for (int n = 0; n < 20000; n++) {
            int32_t slot = frame_pool_reserve(keep);
            if (slot < 0) {
                failures++;
                continue;
            }
            software_frame& f = frame_pool[slot];
            if (f.capacity < words * 4) {
                std::free(f.pixels);
                f.pixels   = static_cast<uint32_t*>(std::malloc(words * 4));
                f.capacity = words * 4;
            }
            f.width  = words;
            f.height = 1;
            if (keep >= 0 && frame_pool[keep].pixels[words - 1] != last_published) bad_copies++;
            if (n % 5 == 4) {
                frame_pool_release_unchanged(slot);
                continue;
            }
            const uint32_t mark = static_cast<uint32_t>(f.serial.load());
            for (int32_t i = 0; i < words; i++) f.pixels[i] = mark;
            frame_pool_publish(slot);
            keep           = slot;
            last_published = mark;
        }
        stop = true;
    });
    std::thread renderer([&] {
        int64_t last = 0;
        while (!stop) {
            frame_take t = frame_pool_take_newest();
            if (t.slot < 0) continue;
            const software_frame& f = frame_pool[t.slot];
            const uint32_t mark     = f.pixels[0];
            for (int32_t i = 0; i < words; i += 97) {
                if (f.pixels[i] != mark) bad_shows++;
            }
            if (t.is_new) {
                shown_count++;
                if (static_cast<int64_t>(mark) <= last) bad_shows++;
                last = mark;
            }
            int shown = 0;
            for (const software_frame& s : frame_pool) shown += s.state.load() == frame_shown;
            if (shown > 1) bad_shows++;
        }
    });
    producer.join();
    renderer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(bad_copies.load(), 0);
    EXPECT_EQ(bad_shows.load(), 0);
    EXPECT_GT(shown_count.load(), 0);
    frame_pool_reset();
}

// A renderer working from an old view may drop a slot the producer refilled meanwhile; the
// producer puts its newest frame back before reserving again.
TEST(frame_pool_live, newest_frame_dropped_from_a_stale_view_is_restored) {
    frame_pool_reset();
    int32_t first = frame_pool_reserve(-1);
    frame_pool_publish(first);
    int32_t second = frame_pool_reserve(first);
    frame_pool_publish(second);
    frame_pool[second].state.store(frame_free); // as a stale compare-exchange would leave it
    int32_t third = frame_pool_reserve(second);
    EXPECT_NE(third, second);
    EXPECT_EQ(frame_pool[second].state.load(), frame_ready);
    frame_take t = frame_pool_take_newest();
    EXPECT_EQ(t.slot, second);
    frame_pool_reset();
}
