#include "support/reader_desk.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

constexpr int start_patience_ms = 30000;

const std::string support_folder = VORLIX_SOURCE_DIR "/tests/support";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a program's output that start with "= ", without the mark.
std::vector<std::string> marked_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("= ", 0) == 0) lines.push_back(line.substr(2));
    }
    return lines;
}

// The first line of text that starts with prefix, or "".
std::string line_starting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return "";
}

// speech-dispatcher with its dummy module alone, its sound going to ALSA's null device.
constexpr char speechd_configuration[] = R"(DefaultModule dummy
AddModule "dummy" "sd_dummy" ""
AudioOutputMethod "alsa"
AudioALSADevice "null"
LogLevel 3
)";

} // namespace

reader_desk::~reader_desk() {
    if (orca > 0) stop_orca();
    end(speech_pid, SIGTERM);
    end(launcher, SIGTERM);
    // dbus-run-session ends its bus once the command it runs has ended.
    if (shell_pid > 0) kill(shell_pid, SIGTERM);
    end(bus_holder, 0);
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

void reader_desk::end(pid_t& pid, int signal_number) {
    if (pid <= 0) return;
    if (signal_number != 0) kill(pid, signal_number);
    if (!x.wait_exit(pid, 10000)) x.kill_program(pid);
    pid = -1;
}

std::vector<std::string> reader_desk::environment() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + bus_address, "HOME=" + folder + "/home",
            "XDG_RUNTIME_DIR=" + folder + "/run", "XDG_CONFIG_HOME=" + folder + "/home/.config",
            "XDG_DATA_HOME=" + folder + "/home/.local/share",
            "XDG_CACHE_HOME=" + folder + "/home/.cache",
            // Settings (the accessibility switches among them) stay in each process's memory,
            // so no desk sees another's.
            "GSETTINGS_BACKEND=memory", "SPEECHD_ADDRESS=unix_socket:" + folder + "/speechd.sock",
            "LANG=C.UTF-8", "PYTHONIOENCODING=utf-8"};
}

bool reader_desk::start(bool accessibility_bus) {
    if (!desk.start()) {
        failure = desk.failure;
        return false;
    }
    char name[] = "/tmp/vorlix_reader_XXXXXX";
    if (mkdtemp(name) == nullptr) {
        failure = "no folder for the desk";
        return false;
    }
    folder = name;
    for (const char* sub : {"/home/.config", "/home/.local/share", "/home/.cache", "/speechd"}) {
        std::filesystem::create_directories(folder + sub);
    }
    mkdir((folder + "/run").c_str(), 0700);
    std::ofstream(folder + "/speechd/speechd.conf") << speechd_configuration;

    bus_holder = x.start_program({"dbus-run-session", "--", "/bin/sh", "-c",
                                  "echo \"bus $$ $DBUS_SESSION_BUS_ADDRESS\"; exec sleep 900"},
                                 {"HOME=" + folder + "/home"});
    std::string said;
    const bool bus_up = x_session::wait_until(
        [&] { return !(said = line_starting(x.output(bus_holder), "bus ")).empty(); },
        start_patience_ms);
    std::istringstream words(said);
    std::string mark;
    words >> mark >> shell_pid >> bus_address;
    if (!bus_up || bus_address.empty()) {
        failure = "no session bus: " + x.output(bus_holder);
        return false;
    }

    if (accessibility_bus) {
        launcher = x.start_program({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
                                   environment());
        const std::vector<std::string> owned =
            probe({"wait-name", "org.a11y.Bus", std::to_string(start_patience_ms / 1000)});
        if (owned.empty() || owned.back() != "owned org.a11y.Bus") {
            failure = "the accessibility bus did not start: " + x.output(launcher) + probe_log;
            return false;
        }
    }

    const std::string socket = folder + "/speechd.sock";
    speech_pid               = x.start_program(
                      {"speech-dispatcher", "-s", "-t", "0", "-C", folder + "/speechd", "-S", socket},
                      environment());
    if (!x_session::wait_until([&] { return access(socket.c_str(), F_OK) == 0; },
                               start_patience_ms)) {
        failure = "speech-dispatcher did not start: " + x.output(speech_pid);
        return false;
    }
    return true;
}

bool reader_desk::enable_accessibility() {
    const std::vector<std::string> said = probe({"enable"});
    return !said.empty() && said.back() == "enabled";
}

bool reader_desk::start_orca() {
    orca_log  = folder + "/orca.log";
    orca_stop = folder + "/orca.stop";
    unlink(orca_stop.c_str());
    unlink(orca_log.c_str());
    orca =
        x.start_program({"/usr/bin/python3", support_folder + "/orca_under_test.py", "--debug-file",
                         orca_log, "--prefs", folder + "/orca-prefs", "--stop-file", orca_stop},
                        environment());
    size_t from = 0;
    if (orca < 0 || !wait_for_speech({"Screen reader on"}, from, start_patience_ms)) {
        failure = "Orca did not start: " + x.output(orca);
        return false;
    }
    return true;
}

bool reader_desk::stop_orca() {
    if (orca <= 0) return true;
    std::ofstream(orca_stop) << "stop\n";
    const bool ended = x.wait_exit(orca, 15000);
    if (!ended) x.kill_program(orca);
    orca = -1;
    return ended;
}

namespace {

// Where an utterance that starts at from ends: at the quote that the voice follows ("' {...}",
// "'[{...}]", "' voice=NAME{...}") and then the end of its line; npos while not written whole.
size_t utterance_end(const std::string& log, size_t from) {
    for (size_t quote = log.find('\'', from); quote != std::string::npos;
         quote        = log.find('\'', quote + 1)) {
        size_t at = quote + 1;
        if (log.compare(at, 7, " voice=") == 0) at = log.find_first_of("{[\n", at);
        while (at < log.size() && log[at] == ' ') ++at;
        if (at >= log.size()) return std::string::npos;
        const char open = log[at];
        if (open != '{' && open != '[' && open != '\n') continue;
        const size_t line_end = log.find('\n', at);
        if (line_end == std::string::npos) return std::string::npos;
        const char last = log[line_end - 1];
        if (open == '\n' || (open == '{' && last == '}') || (open == '[' && last == ']')) {
            return quote;
        }
    }
    return std::string::npos;
}

} // namespace

std::vector<std::string> reader_desk::speech() const {
    // An utterance may hold newlines and quotes: it runs from the mark to the quote before the
    // voice that ends the log line.
    const std::string log  = orca_log.empty() ? "" : read_file(orca_log);
    const std::string mark = "SPEECH OUTPUT: '";
    std::vector<std::string> said;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at)) {
        at += mark.size();
        const size_t end = utterance_end(log, at);
        if (end == std::string::npos) break;
        said.push_back(log.substr(at, end - at));
        at = end;
    }
    return said;
}

std::string reader_desk::speech_dump(size_t from) const {
    const std::vector<std::string> said = speech();
    std::string dump                    = "Orca said:\n";
    for (size_t i = from; i < said.size(); i++)
        dump += "  [" + std::to_string(i) + "] " + said[i] + "\n";
    return dump;
}

bool reader_desk::wait_for_speech(const std::vector<std::string>& in_order, size_t& from,
                                  int timeout_ms) {
    size_t found_to = from;
    const bool all  = x_session::wait_until(
        [&] {
            const std::vector<std::string> said = speech();
            size_t i = from, at = 0; // where the next text is looked for: utterance, character
            for (const std::string& text : in_order) {
                for (;; ++i, at = 0) {
                    if (i >= said.size()) return false;
                    const size_t found = said[i].find(text, at);
                    if (found == std::string::npos) continue;
                    at = found + text.size();
                    break;
                }
            }
            found_to = i + 1;
            return true;
        },
        timeout_ms, 50);
    if (all) from = found_to;
    return all;
}

std::vector<std::string> reader_desk::probe(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/python3", support_folder + "/atspi_probe.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = x.start_program(argv, environment());
    if (pid < 0 || !x.wait_exit(pid, 60000)) {
        if (pid > 0) x.kill_program(pid);
        probe_log = "the probe did not end";
        return {};
    }
    const std::string output = x.output(pid);
    probe_log                = output;
    return marked_lines(output);
}

pid_t reader_desk::start_probe(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/python3", support_folder + "/atspi_probe.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = x.start_program(argv, environment());
    if (pid < 0) return -1;
    auto ready = [&] {
        for (const std::string& line : marked_lines(x.output(pid)))
            if (line == "ready") return true;
        return false;
    };
    x_session::wait_until([&] { return ready() || !x.running(pid); }, start_patience_ms);
    if (ready()) return pid;
    probe_log = x.output(pid);
    x.kill_program(pid);
    return -1;
}

std::vector<std::string> reader_desk::probe_lines(pid_t pid) const {
    return marked_lines(x.output(pid));
}

} // namespace vorlix
