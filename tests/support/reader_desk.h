// A desk with a screen reader, for end-to-end tests: a private X server with openbox
// (x_session), a session bus of its own (dbus-run-session), the accessibility bus
// (at-spi-bus-launcher --launch-immediately), speech-dispatcher speaking to nowhere (its dummy
// module on ALSA's null device) and real Orca, whose debug log holds a "SPEECH OUTPUT: '...'"
// line for every utterance, spoken or not. pyatspi (support/atspi_probe.py, run by Debian's
// /usr/bin/python3) reads the accessible tree.
//
//     reader_desk desk;
//     ASSERT_TRUE(desk.start()) << desk.failure;      // X, buses, speech-dispatcher
//     ASSERT_TRUE(desk.start_orca()) << desk.failure; // Orca has said "Screen reader on."
//     vorlix_run run(desk.desk);                      // Vorlix on it, as in support/vorlix_e2e
//     run.environment = desk.environment();
//     ASSERT_TRUE(run.start()) << run.failure;
//     size_t at = 0;
//     EXPECT_TRUE(desk.wait_for_speech({"Vorlix", "Deine Wahl"}, at)) << desk.speech_dump();
//     std::vector<std::string> tree = desk.probe({"tree", std::to_string(run.pid), "10"});
//
// Everything the desk started is ended with it, the buses last.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "support/vorlix_e2e.h"
#include "support/x_session.h"

namespace vorlix {

struct reader_desk {
    vorlix_desk desk; // the X server with openbox
    x_session& x = desk.x;
    std::string folder;      // this desk's files: configuration, logs, a home
    std::string bus_address; // its session bus
    std::string failure;     // why a start failed

    reader_desk() = default;
    ~reader_desk();
    reader_desk(const reader_desk&)            = delete;
    reader_desk& operator=(const reader_desk&) = delete;

    // The X server (with openbox), the session bus and speech-dispatcher, and the accessibility
    // bus unless asked not to (a desktop without assistive technology).
    bool start(bool accessibility_bus = true);
    // Switches accessibility on as a screen reader does (org.a11y.Status IsEnabled), for the
    // tests that read the tree without Orca.
    bool enable_accessibility();
    // Orca, started now; waits until it has said that it is on.
    bool start_orca();
    // Asks Orca to end (it flushes its log and quits from its loop) and waits for it.
    bool stop_orca();
    pid_t orca_pid() const { return orca; }

    // The entries a program on this desk gets in its environment: the session bus, a home and
    // run-time folder of the desk's own, the speech socket.
    std::vector<std::string> environment() const;

    // Orca's utterances so far, in order ("" before it writes its log).
    std::vector<std::string> speech() const;
    // The same, one per line, for failure messages (from the index from on).
    std::string speech_dump(size_t from = 0) const;
    // Waits until the utterances from index from on hold the texts in this order (several may
    // come in one utterance); from then points past the utterance that held the last. False on
    // timeout.
    bool wait_for_speech(const std::vector<std::string>& in_order, size_t& from,
                         int timeout_ms = 30000);

    // Runs support/atspi_probe.py with the arguments and returns its output lines that start
    // with "= " (without that mark); the rest of its output goes to probe_log.
    std::vector<std::string> probe(const std::vector<std::string>& arguments);
    std::string probe_log;
    // Starts the probe to run on (its event listener), waits until it says "= ready".
    pid_t start_probe(const std::vector<std::string>& arguments);
    // The "= " lines a running probe has printed so far.
    std::vector<std::string> probe_lines(pid_t probe) const;

  private:
    pid_t bus_holder = -1; // the command dbus-run-session runs: its end ends the bus
    pid_t shell_pid  = -1; // that command's own pid, to end it
    pid_t launcher   = -1; // at-spi-bus-launcher
    pid_t speech_pid = -1; // speech-dispatcher
    pid_t orca       = -1;
    std::string orca_log;  // Orca's debug file
    std::string orca_stop; // the file whose appearance asks Orca to end
    void end(pid_t& pid, int signal_number);
};

} // namespace vorlix
