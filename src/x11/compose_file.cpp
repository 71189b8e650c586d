#include "x11/compose_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

// locale.alias and compose.dir are a few dozen kB.
constexpr size_t listing_limit = size_t{1} << 20;

// Reads a regular file of at most limit bytes whole; false for anything else. The file is
// looked at before it is opened, as opening a FIFO waits for a writer and a device may act on
// being opened, and again once open, in case it was replaced in between.
bool read_regular_file(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    struct stat seen {};
    if (stat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
    if (static_cast<uint64_t>(seen.st_size) > limit) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode);
    // The size is not trusted: the file may grow, and some report none.
    char chunk[65536];
    while (ok) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (static_cast<size_t>(got) > limit - text.size()) {
            ok = false;
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    if (!ok) text.clear();
    return ok;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

// The other word of the first line of locale.alias or compose.dir whose first (or second)
// word is the key. Lines are "first second" or "first: second"; # begins a comment line.
std::string other_word(std::string_view listing, std::string_view key, bool key_is_first) {
    while (!listing.empty()) {
        const size_t end      = listing.find('\n');
        std::string_view line = skip_blanks(listing.substr(0, end));
        listing               = end == std::string_view::npos ? "" : listing.substr(end + 1);
        size_t first_end      = 0;
        while (first_end < line.size() && !is_blank(line[first_end]) && line[first_end] != ':') {
            ++first_end;
        }
        const std::string_view first = line.substr(0, first_end);
        std::string_view rest        = line.substr(first_end);
        if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
        rest              = skip_blanks(rest);
        size_t second_end = 0;
        while (second_end < rest.size() && !is_blank(rest[second_end])) ++second_end;
        const std::string_view second = rest.substr(0, second_end);
        if (first.empty() || first.front() == '#' || second.empty()) continue;
        if ((key_is_first ? first : second) == key) {
            return std::string(key_is_first ? second : first);
        }
    }
    return "";
}

std::string system_file_or_en_us(const std::string& locale) {
    const std::string own = compose_system_file(locale);
    return own.empty() ? compose_system_file("en_US.UTF-8") : own;
}

struct include_state {
    const std::string& locale;
    size_t left = compose_text_limit; // bytes every file read so far leaves of the limit
};

// The file named by an include line, its % forms expanded; false when the line is malformed
// or names what is not there (%H without HOME, %L for a locale without a file).
bool included_path(std::string_view line, const include_state& state, std::string& path) {
    line = skip_blanks(line).substr(std::string_view("include").size());
    line = skip_blanks(line);
    if (line.empty() || line.front() != '"') return false;
    line.remove_prefix(1);
    const size_t close = line.find('"');
    if (close == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, close);
    const std::string_view rest = skip_blanks(line.substr(close + 1));
    if (!rest.empty() && rest.front() != '#') return false;
    path.clear();
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            path += name[i];
            continue;
        }
        if (++i == name.size()) return false;
        switch (name[i]) {
        case '%':
            path += '%';
            break;
        case 'H': {
            const char* home = std::getenv("HOME");
            if (home == nullptr) return false;
            path += home;
            break;
        }
        case 'L': {
            const std::string file = system_file_or_en_us(state.locale);
            if (file.empty()) return false;
            path += file;
            break;
        }
        case 'S':
            path += compose_locale_folder();
            break;
        default:
            return false;
        }
    }
    return true;
}

// A line the library could take for an include. Any case counts, so no such line is ever
// passed on (no modifier or keysym of a sequence begins with these letters).
bool is_include_line(std::string_view line) {
    line                            = skip_blanks(line);
    constexpr std::string_view word = "include";
    if (line.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if ((line[i] | 0x20) != word[i]) return false;
    }
    return true;
}

bool append_file(const std::string& path, int depth, include_state& state, std::string& out) {
    std::string text;
    if (!read_regular_file(path, state.left, text)) return false;
    state.left -= text.size();
    text.resize(text.rfind('\n') + 1); // npos + 1 is 0: a single unfinished line goes too
    std::string_view rest = text;
    std::string included;
    while (!rest.empty()) {
        const size_t end            = rest.find('\n');
        const std::string_view line = rest.substr(0, end + 1);
        rest.remove_prefix(end + 1);
        if (!is_include_line(line)) {
            out += line;
            continue;
        }
        const std::string_view own_line = line.substr(0, line.size() - 1);
        const bool exact                = skip_blanks(own_line).substr(0, 7) == "include";
        if (exact && depth < compose_include_depth && included_path(own_line, state, included)) {
            append_file(included, depth + 1, state, out);
        }
    }
    return true;
}

} // namespace

std::string compose_locale_folder() {
    const char* folder = std::getenv("XLOCALEDIR");
    return folder != nullptr ? folder : "/usr/share/X11/locale";
}

std::string compose_system_file(const std::string& locale) {
    const std::string folder = compose_locale_folder();
    std::string listing, name = locale;
    if (read_regular_file(folder + "/locale.alias", listing_limit, listing)) {
        if (std::string alias = other_word(listing, locale, true); !alias.empty()) name = alias;
    }
    // C's file in compose.dir is Latin-1, which the library cannot read; it takes this one.
    if (name == "C") name = "en_US.UTF-8";
    if (!read_regular_file(folder + "/compose.dir", listing_limit, listing)) return "";
    const std::string file = other_word(listing, name, false);
    if (file.empty()) return "";
    return file.front() == '/' ? file : folder + "/" + file;
}

bool compose_alias_file_safe() {
    struct stat seen {};
    if (stat((compose_locale_folder() + "/locale.alias").c_str(), &seen) != 0)
        return errno == ENOENT;
    return S_ISREG(seen.st_mode);
}

std::vector<std::string> compose_file_places(const std::string& locale) {
    std::vector<std::string> places;
    if (const char* file = std::getenv("XCOMPOSEFILE"); file != nullptr) places.emplace_back(file);
    const char* home   = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0') {
        places.push_back(std::string(config) + "/XCompose");
    } else if (home != nullptr) {
        places.push_back(std::string(home) + "/.config/XCompose");
    }
    if (home != nullptr) places.push_back(std::string(home) + "/.XCompose");
    for (const std::string& file :
         {compose_system_file(locale), compose_system_file("en_US.UTF-8")}) {
        if (!file.empty() && (places.empty() || places.back() != file)) places.push_back(file);
    }
    return places;
}

bool compose_file_text(const std::string& path, const std::string& locale, std::string& text) {
    text.clear();
    include_state state{locale};
    return append_file(path, 0, state, text);
}

} // namespace vorlix
