// Whether a screen reader is active, as the session bus tells it: the bus has an owner for
// org.a11y.Bus (asked without starting one) and its org.a11y.Status says IsEnabled or
// ScreenReaderEnabled. The watch speaks the few messages it needs of the D-Bus wire protocol
// itself, so that a program without a screen reader loads no bus or toolkit library at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// A socket a bus address names: "unix:path=FILE" or "unix:abstract=NAME".
struct bus_socket {
    std::string name;
    bool abstract                            = false;
    bool operator==(const bus_socket&) const = default;
};
// The sockets of an address list (addresses separated by ';'), in order, their values
// unescaped; addresses of other kinds are left out.
std::vector<bus_socket> bus_sockets(std::string_view addresses);

// One message as the watch reads it.
struct bus_message {
    uint8_t type          = 0; // bus_method_call ... bus_signal
    uint32_t serial       = 0;
    uint32_t reply_serial = 0; // of the call a return or an error answers
    std::string path, interface, member, signature;
    std::string body;        // as it came: aligned from its own start
    bool big_endian = false; // how its numbers are written
};
constexpr uint8_t bus_method_call   = 1;
constexpr uint8_t bus_method_return = 2;
constexpr uint8_t bus_error         = 3;
constexpr uint8_t bus_signal        = 4;
constexpr uint8_t bus_no_reply      = 1; // flag: no answer is wanted
constexpr uint8_t bus_no_auto_start = 2; // flag: never start a service for it

// A method call with a body of string arguments (signature "s" for each), little-endian.
std::string bus_method_call_bytes(uint32_t serial, uint8_t flags, std::string_view destination,
                                  std::string_view path, std::string_view interface,
                                  std::string_view member,
                                  const std::vector<std::string>& arguments);

enum class bus_parse { incomplete, message, malformed };
// Takes the first whole message off the front of bytes.
bus_parse take_bus_message(std::string& bytes, bus_message& out);

// The bodies the watch reads: a boolean ("b"), NameOwnerChanged's three names ("sss").
bool read_boolean(const bus_message& m, bool& value);
bool read_three_names(const bus_message& m, std::string& name, std::string& old_owner,
                      std::string& new_owner);
// org.a11y.Status as GetAll answers it ("a{sv}") or PropertiesChanged tells it ("sa{sv}as",
// for that interface only): the two switches it holds, and whether one was invalidated.
struct status_news {
    std::optional<bool> is_enabled, screen_reader_enabled;
    bool invalidated = false;
};
bool read_status(const bus_message& m, status_news& news);

// What the watch knows; active once both hold.
struct reader_state {
    bool owned                 = false; // org.a11y.Bus has an owner
    bool is_enabled            = false;
    bool screen_reader_enabled = false;
    bool active() const { return owned && (is_enabled || screen_reader_enabled); }
};

// Connects to the session bus (the address list) and blocks until a screen reader is active:
// true then. With keep_watching false it only asks once. False at once when no bus can be
// reached, and when the bus goes away. settled, when given, is called when the first answers
// are in and no screen reader is active (the watch then only waits in recv), and on a return
// of false.
bool wait_for_screen_reader(std::string_view addresses, bool keep_watching,
                            void (*settled)() = nullptr);

} // namespace vorlix
