// Waits that end on news from another thread: the platform's wait on a word, and the idle
// timer thread, which must end on the shutdown's news rather than at its idle limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/shared_flags.h"
#include "platform/platform.h"
#include "process/thread_loops.h"

using namespace vorlix;

namespace {

using clock_type = std::chrono::steady_clock;

int64_t ms_since(clock_type::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

} // namespace

TEST(wait_while_equal, ends_on_a_wake_on_a_changed_word_or_at_its_limit) {
    std::atomic<uint32_t> word{7};

    // A word that already changed returns at once, however long the limit.
    auto start = clock_type::now();
    platform_wait_while_equal(word, 6, 60000);
    EXPECT_LT(ms_since(start), 5000);

    // A wake from another thread ends a long wait.
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        platform_wait_while_equal(word, 7, 60000);
        returned.store(true);
    });
    platform_sleep_ms(50);
    EXPECT_FALSE(returned.load()) << "nothing happened yet: the waiter must still sleep";
    start = clock_type::now();
    platform_wake_all(word);
    waiter.join();
    EXPECT_LT(ms_since(start), 5000);
    EXPECT_EQ(word.load(), 8u) << "the wake changes the word";

    // Without news the wait lasts about its limit.
    start = clock_type::now();
    platform_wait_while_equal(word, 8, 30);
    EXPECT_GE(ms_since(start), 25);
}

TEST(timer_thread, ends_on_the_shutdown_news_not_at_its_idle_limit) {
    stop_threads.store(0);
    threads_stopped.store(0);
    set_timer_idle_limit_ms(60000); // only the news can end the wait within the test's bound
    std::thread timer(timer_thread_loop);
    platform_sleep_ms(100); // into its idle wait
    EXPECT_EQ(threads_stopped.load() & 2, 0);

    const auto start = clock_type::now();
    stop_threads.store(1);
    platform_wake_all(program_wake_word);
    timer.join();
    EXPECT_EQ(threads_stopped.load() & 2, 2);
    EXPECT_LT(ms_since(start), 10000) << "the idle wait ran to its limit: the news was missed";
    stop_threads.store(0);
    threads_stopped.store(0);
    set_timer_idle_limit_ms(timer_idle_limit_default_ms);
}
