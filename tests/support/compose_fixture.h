// What the Compose file tests set up: a folder of files (FIFOs among them), environment
// variables changed for a test and restored after it, and a bound on a call that might hang in
// open() on a FIFO.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// A folder of its own under /tmp, removed with everything in it at the end.
struct compose_folder {
    std::string path;
    compose_folder();
    ~compose_folder();
    compose_folder(const compose_folder&)            = delete;
    compose_folder& operator=(const compose_folder&) = delete;

    std::string at(const std::string& name) const { return path + "/" + name; }
    // Writes the file (and the folders on its way); returns its path.
    std::string write(const std::string& name, const std::string& text) const;
    // Makes a FIFO nobody writes to; returns its path.
    std::string fifo(const std::string& name) const;
};

// Sets or unsets environment variables until the end of the scope, which restores them.
struct scoped_environment {
    scoped_environment() = default;
    ~scoped_environment();
    scoped_environment(const scoped_environment&)            = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

  private:
    void keep(const std::string& name);
    std::vector<std::pair<std::string, std::pair<bool, std::string>>>
        kept; // name, (was set, value)
};

// Runs the call on a thread of its own: true when it returned within 10 s. Otherwise the FIFOs
// get a writer and go away, which ends a reader stuck on them, and the result is false.
bool returns_in_time(const std::function<void()>& call, const std::vector<std::string>& fifos);

} // namespace vorlix
