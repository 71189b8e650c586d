// What the process finds of its limits: closed standard streams opened on /dev/null, the free
// file descriptors under ulimit -n, the threads that can start under ulimit -u (for a user it
// binds), and the end of an uncaught std::bad_alloc. Each case changes its process, so it runs
// in a child of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "platform/limits.h"

using namespace vorlix;
using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

namespace {

std::string target_of(int fd) {
    std::error_code none;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), none).string();
}

// Sets a limit, soft and hard, as ulimit does.
void set_limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    if (setrlimit(resource, &limit) != 0) std::_Exit(100);
}

#ifdef __SANITIZE_THREAD__
constexpr int sanitizer_threads = 1; // the thread sanitizer's own
#else
constexpr int sanitizer_threads = 0;
#endif

} // namespace

TEST(limits, closed_standard_streams_get_dev_null_and_open_ones_stay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string kept = target_of(1);
            close(0);
            close(2);
            platform_open_missing_standard_streams();
            const bool ok = target_of(0) == "/dev/null" && target_of(2) == "/dev/null" &&
                            target_of(1) == kept && kept != "/dev/null";
            std::_Exit(ok ? 0 : 1);
        },
        ExitedWithCode(0), "");
}

TEST(limits, free_descriptors_are_the_limit_less_those_open_below_it) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_limit(RLIMIT_NOFILE, 64);
            const int32_t free   = platform_free_descriptors();
            const int a          = dup(0);
            const int b          = dup(0);
            const bool two_fewer = a >= 0 && b >= 0 && platform_free_descriptors() == free - 2;
            // Every number below the limit taken: none is free, and none can be opened.
            while (dup(0) >= 0) {
            }
            const bool none = platform_free_descriptors() == 0 && platform_out_of_descriptors();
            std::_Exit(free > 0 && free < 64 && two_fewer && none ? 0 : 1);
        },
        ExitedWithCode(0), "");
}

// Root starts threads beyond any such limit: the child becomes a user nobody else is.
TEST(limits, the_threads_available_are_those_the_limit_leaves_each_time_it_is_asked) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can become a user the limit binds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uid_t user = static_cast<uid_t>(2'100'000'000u + getpid() % 100'000'000);
    EXPECT_EXIT(
        {
            set_limit(RLIMIT_NPROC, 5);
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) {
                std::_Exit(101);
            }
            int error         = 0;
            const int32_t got = platform_threads_available(10, error);
            // Asked again at once: the threads of the first time are counted off by then.
            int again_error     = 0;
            const int32_t again = platform_threads_available(10, again_error);
            const bool ok       = got == 4 - sanitizer_threads && again == got && error != 0;
            std::_Exit(ok ? 0 : 1);
        },
        ExitedWithCode(0), "");
}

TEST(limits, an_uncaught_bad_alloc_on_any_thread_ends_with_one_line_and_code_1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform_end_uncaught_out_of_memory();
            std::thread([] { throw std::bad_alloc(); }).join();
        },
        ExitedWithCode(1), "^vorlix: out of memory\n$");
    // Any other exception nobody catches ends as it always did.
    EXPECT_EXIT(
        {
            platform_end_uncaught_out_of_memory();
            std::thread([] { throw std::runtime_error("not memory"); }).join();
        },
        KilledBySignal(SIGABRT), "not memory");
}
