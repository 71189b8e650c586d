#include "platform/stderr_lines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

// Writes until all is written or the descriptor would block; false unless all went.
bool write_while_it_goes(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// "/proc/self/fd/N" without the formatting functions, which are not async-signal-safe.
void descriptor_path(int fd, char (&path)[32]) {
    constexpr char prefix[] = "/proc/self/fd/";
    size_t at               = 0;
    for (const char* p = prefix; *p != '\0'; ++p) path[at++] = *p;
    char digits[12];
    size_t count = 0;
    unsigned n   = static_cast<unsigned>(fd);
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) path[at++] = digits[--count];
    path[at] = '\0';
}

bool ready_to_write(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0 &&
           (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

} // namespace

bool platform_write_without_waiting(int fd, const char* text, size_t length) {
    if (length == 0) return true;
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    const int access = fcntl(fd, F_GETFL);
    if (access < 0 || (access & O_ACCMODE) == O_RDONLY) return false;
    // A file takes the write at once (a full disk says so), and shares its offset with fd.
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        return write_while_it_goes(fd, text, length);
    }
    if (S_ISSOCK(status.st_mode)) {
        if (!ready_to_write(fd)) return false;
        while (length > 0) {
            const ssize_t n = send(fd, text, length, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    }
    // A pipe or a terminal: O_NONBLOCK on fd itself would change the pipe for every process
    // that shares it, so the line goes through a description of its own. A pipe takes up to
    // PIPE_BUF bytes whole or not at all.
    char path[32];
    descriptor_path(fd, path);
    const int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        const bool written = write_while_it_goes(own, text, length);
        close(own);
        return written;
    }
    // No reader is left on the pipe: nothing would be read.
    if (errno == ENXIO) return false;
    // No /proc, or no descriptor left: one write while there is room. Only another writer
    // filling the pipe between the two calls could make it wait.
    if (!ready_to_write(fd)) return false;
    const size_t once = length < PIPE_BUF ? length : PIPE_BUF;
    ssize_t n;
    do n = write(fd, text, once);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length);
}

bool platform_write_stderr(const char* text, size_t length) {
    return platform_write_without_waiting(STDERR_FILENO, text, length);
}

bool platform_write_stderr(std::string_view text) {
    return platform_write_stderr(text.data(), text.size());
}

void platform_write_vorlix_line(std::string_view why) {
    // Built on the stack: the line may say that memory ran out.
    char line[1024];
    constexpr std::string_view prefix = "vorlix: ";
    const size_t kept                 = std::min(why.size(), sizeof line - prefix.size() - 1);
    std::memcpy(line, prefix.data(), prefix.size());
    std::memcpy(line + prefix.size(), why.data(), kept);
    line[prefix.size() + kept] = '\n';
    platform_write_stderr(line, prefix.size() + kept + 1);
}

} // namespace vorlix
