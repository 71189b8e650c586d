#include "support/compose_fixture.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vorlix {

compose_folder::compose_folder() {
    char name[] = "/tmp/vorlix_compose_XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
}

compose_folder::~compose_folder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

std::string compose_folder::write(const std::string& name, const std::string& text) const {
    const std::string file = at(name);
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::string compose_folder::fifo(const std::string& name) const {
    const std::string file = at(name);
    fs::create_directories(fs::path(file).parent_path());
    mkfifo(file.c_str(), 0600);
    return file;
}

scoped_environment::~scoped_environment() {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (it->second.first) {
            setenv(it->first.c_str(), it->second.second.c_str(), 1);
        } else {
            unsetenv(it->first.c_str());
        }
    }
}

void scoped_environment::keep(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    kept.push_back({name, {value != nullptr, value != nullptr ? value : ""}});
}

void scoped_environment::set(const std::string& name, const std::string& value) {
    keep(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void scoped_environment::unset(const std::string& name) {
    keep(name);
    unsetenv(name.c_str());
}

bool returns_in_time(const std::function<void()>& call, const std::vector<std::string>& fifos) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A reader waiting in open() is let through by a writer, then reads the end; the call may
    // open them again.
    for (int tries = 0;
         tries < 100 && done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
         ++tries) {
        for (const std::string& fifo : fifos) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
        done.wait_for(std::chrono::milliseconds(100));
    }
    runner.join();
    return in_time;
}

} // namespace vorlix
