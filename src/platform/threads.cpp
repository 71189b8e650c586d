#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <fpu_control.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace vorlix {

bool platform_start_thread(thread_body body) {
    try {
        std::thread(body).detach();
        return true;
    } catch (const std::system_error&) {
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

void platform_exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

void platform_set_x87_control(uint16_t word) {
    fpu_control_t cw = word;
    _FPU_SETCW(cw);
}

uint16_t platform_get_x87_control() {
    fpu_control_t cw;
    _FPU_GETCW(cw);
    return static_cast<uint16_t>(cw);
}

} // namespace vorlix
