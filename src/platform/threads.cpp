#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fpu_control.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace vorlix {

bool platform_start_thread(thread_body body) {
    try {
        std::thread(body).detach();
        return true;
    } catch (const std::system_error& refused) {
        errno = refused.code().value(); // for the caller's line
        return false;
    }
}

void platform_set_thread_name(const char* name) {
    char kept[16] = {};
    std::snprintf(kept, sizeof kept, "%s", name);
    pthread_setname_np(pthread_self(), kept);
}

void platform_mutex_lock(platform_mutex& m) {
    m.lock.lock();
}
void platform_mutex_unlock(platform_mutex& m) {
    m.lock.unlock();
}

void platform_sleep_ms(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The kernel's futex word is a plain 32-bit integer at the atomic's address.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

void platform_wait_while_equal(const std::atomic<uint32_t>& word, uint32_t seen, uint32_t ms) {
    const timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // Returns at once when word already differs from seen, so a wake between the caller's
    // load and this call is not lost.
    syscall(SYS_futex, const_cast<std::atomic<uint32_t>*>(&word), FUTEX_WAIT_PRIVATE, seen, &limit,
            nullptr, 0);
}

void platform_wait_while_equal_until(const std::atomic<uint32_t>& word, uint32_t seen,
                                     int64_t deadline_ns) {
    if (deadline_ns < 0) deadline_ns = 0;
    const timespec deadline{static_cast<time_t>(deadline_ns / 1000000000),
                            static_cast<long>(deadline_ns % 1000000000)};
    // The bitset form takes an absolute time on the monotonic clock.
    syscall(SYS_futex, const_cast<std::atomic<uint32_t>*>(&word), FUTEX_WAIT_BITSET_PRIVATE, seen,
            &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void platform_wake_all(std::atomic<uint32_t>& word) {
    word.fetch_add(1);
    platform_wake_waiters(word);
}

void platform_wake_waiters(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void platform_exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void platform_set_x87_control(uint16_t word) {
    fpu_control_t cw = word;
    _FPU_SETCW(cw);
}

} // namespace vorlix
