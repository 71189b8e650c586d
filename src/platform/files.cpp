/*
 * Finds the running executable and gets or changes the working directory, reporting failure by an
 * empty string or false.
 */
#include "platform/platform.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace vorlix {

std::string platform_executable_path() {
    std::vector<char> buffer(65536);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return "";
    // readlink adds no terminating zero, so the length comes from n.
    return std::string(buffer.data(), static_cast<size_t>(n));
}

bool platform_current_directory(std::string& out) {
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return false;
    out = buffer.data();
    return true;
}

bool platform_change_directory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

} // namespace vorlix
