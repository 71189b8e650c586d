/*
 * Reads steady time for measuring intervals and calendar time for dates, and splits calendar
 * seconds into local time.
 */
#include "platform/platform.h"

#include <chrono>
#include <ctime>

namespace vorlix {

uint32_t platform_clock_ms() {
    // Set on the first call, so counting starts there; the 32-bit result wraps after about 49.7
    // days.
    static const auto origin = std::chrono::steady_clock::now();
    auto elapsed             = std::chrono::steady_clock::now() - origin;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

int64_t platform_monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t platform_calendar_ms() {
    timespec now{};
    // A failed read and a time before 1970 both give -1.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return -1;
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool platform_local_time(int64_t seconds, int& hour, int& minute, int& second) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    hour   = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
    return true;
}

} // namespace vorlix
