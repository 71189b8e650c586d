/*
 * Wraps the kernel's resource limits and measures how much is left under them. Limits come from
 * getrlimit as plain numbers, with -1 for none, and the notes and the descriptor count build on
 * that one reading. Descriptor use is counted from /proc, while room for threads is found by
 * really starting them. The out-of-memory ending is prepared ahead: its line is formatted while
 * memory is there, and the terminate handler later only passes it on.
 */
#include "platform/limits.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"
#include "platform/stderr_lines.h"
#include "platform/x_server.h"

namespace vorlix {

namespace {

constexpr int64_t mib = 1024 * 1024;

int resource_of(limit_kind kind) {
    switch (kind) {
    case limit_kind::descriptors:
        return RLIMIT_NOFILE;
    case limit_kind::threads:
        return RLIMIT_NPROC;
    case limit_kind::address_space:
        return RLIMIT_AS;
    }
    return RLIMIT_NOFILE;
}

// A thread of platform_threads_available: it says who it is, then waits to be let go.
struct probe_thread {
    std::atomic<uint32_t>* release = nullptr; // written by the prober, then read by the thread
    std::atomic<pid_t> id{0};                 // written by the thread, read by the prober
};

// The id is stored before the wait, so once the thread is joined the prober can rely on it being
// set.
void* wait_to_be_released(void* argument) {
    auto* probe = static_cast<probe_thread*>(argument);
    probe->id.store(gettid());
    while (probe->release->load() == 0) platform_wait_while_equal(*probe->release, 0, 1000);
    return nullptr;
}

// A joined thread's end is told before the system counts it off the user's threads; it has
// been once its entry under /proc/self/task is gone.
void wait_until_counted_off(pid_t id) {
    const std::string entry = "/proc/self/task/" + std::to_string(id);
    // Bounded: 10000 tries of 100 microseconds give up after a second or slightly more, so an
    // entry that stays cannot hang the caller.
    for (int tries = 0; tries < 10000 && access(entry.c_str(), F_OK) == 0; tries++) {
        usleep(100);
    }
}

// The line of an uncaught std::bad_alloc, made at start: when it is needed, memory is short.
char out_of_memory_line[160]              = "out of memory";
std::terminate_handler previous_terminate = nullptr;

// Rethrowing is how the handler learns the exception's type. Anything but std::bad_alloc is
// swallowed here, then goes to the handler that was installed before, and to abort if that one
// returns or there was none.
void on_terminate() {
    if (std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            platform_end_with_line(out_of_memory_line);
        } catch (...) {
        }
    }
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

} // namespace

void platform_open_missing_standard_streams() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: fd itself, since those below it are open by now.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

int64_t platform_limit(limit_kind kind) {
    rlimit limit{};
    // A failed query also gives -1, so callers treat it as no limit.
    if (getrlimit(resource_of(kind), &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? -1
                                                           : static_cast<int64_t>(limit.rlim_cur);
}

std::string platform_limit_note(limit_kind kind) {
    const int64_t limit = platform_limit(kind);
    if (limit < 0) return "";
    switch (kind) {
    case limit_kind::descriptors:
        return "ulimit -n allows " + std::to_string(limit);
    case limit_kind::threads:
        return "ulimit -u allows " + std::to_string(limit);
    case limit_kind::address_space:
        return "ulimit -v allows " + std::to_string(limit / mib) + " MB";
    }
    return "";
}

// With a limit of 1024 and descriptors 0, 1, 2 and 5 open, the result is 1020. Descriptors
// numbered at or above the limit, left from before it was lowered, take no place below it and are
// not counted.
int32_t platform_free_descriptors() {
    const int64_t limit = platform_limit(limit_kind::descriptors);
    if (limit < 0 || limit > INT32_MAX) return INT32_MAX;
    int64_t open_below = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (dirent* entry = readdir(folder)) {
            char* end      = nullptr;
            const long fd  = std::strtol(entry->d_name, &end, 10);
            // Rejects "." and "..", which strtol would otherwise turn into descriptor 0.
            const bool num = end != entry->d_name && *end == '\0';
            if (num && fd != own && fd < limit) open_below++;
        }
        closedir(folder);
    } else if (errno == EMFILE || errno == ENFILE) {
        // Listing the folder takes a descriptor itself, so failing for want of one is already the
        // answer.
        return 0;
    } else {
        // Without /proc each number is tried in turn, up to 65536 to bound the time; higher ones
        // count as free.
        for (int fd = 0; fd < limit && fd < 65536; fd++) {
            if (fcntl(fd, F_GETFD) >= 0) open_below++;
        }
    }
    return static_cast<int32_t>(limit > open_below ? limit - open_below : 0);
}

bool platform_out_of_descriptors() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}

int32_t platform_threads_available(int32_t wanted, int& error) {
    error = 0;
    std::atomic<uint32_t> release{0};
    // Sized once and never grown: the threads hold pointers to these elements, and their atomics
    // cannot be moved.
    std::vector<probe_thread> probes(static_cast<size_t>(wanted > 0 ? wanted : 0));
    std::vector<pthread_t> started;
    for (probe_thread& probe : probes) {
        probe.release = &release;
        pthread_t thread;
        const int failed = pthread_create(&thread, nullptr, wait_to_be_released, &probe);
        if (failed != 0) {
            error = failed;
            break;
        }
        started.push_back(thread);
    }
    platform_wake_all(release);
    for (size_t i = 0; i < started.size(); i++) {
        pthread_join(started[i], nullptr);
        // Starting stops at the first failure, so started[i] always belongs to probes[i].
        wait_until_counted_off(probes[i].id.load());
    }
    return static_cast<int32_t>(started.size());
}

int64_t platform_address_space_in_use() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[64]   = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    // The first field is the total size in pages: 25600 pages of 4096 bytes give 104857600.
    const long long pages = std::strtoll(text, nullptr, 10);
    return pages * sysconf(_SC_PAGESIZE);
}

void platform_fit_heap_to_address_space() {
    if (platform_limit(limit_kind::address_space) >= 0) mallopt(M_ARENA_MAX, 1);
}

void platform_end_uncaught_out_of_memory() {
    const std::string note = platform_limit_note(limit_kind::address_space);
    if (!note.empty()) {
        std::snprintf(out_of_memory_line, sizeof out_of_memory_line, "out of memory (%s)",
                      note.c_str());
    }
    std::terminate_handler had = std::set_terminate(on_terminate);
    // On a second call the handler found is on_terminate itself; keeping it as the previous one
    // would make it call itself without end.
    if (had != on_terminate) previous_terminate = had;
}

void platform_end_with_line(const char* why) {
    platform_end_for_x_display(why);
}

} // namespace vorlix
