/*
 * Speaks enough D-Bus over a Unix socket to learn whether a screen reader is active, and can block
 * until one is. wait_for_screen_reader hands the address list to watch_bus, which connects,
 * authenticates, sends its questions and then loops on bus_connection::next. Received bytes gather
 * in one buffer, from which take_bus_message cuts whole messages; the read_ functions then decode
 * the bodies by signature. Answers and signals update a local reader_state, whose active() ends
 * the loop. The login must come before any message, and Hello before the other calls.
 */
#include "access/bus_watch.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorlix {

namespace {

// Header fields of a message.
constexpr uint8_t field_path         = 1;
constexpr uint8_t field_interface    = 2;
constexpr uint8_t field_member       = 3;
constexpr uint8_t field_reply_serial = 5;
constexpr uint8_t field_destination  = 6;
constexpr uint8_t field_signature    = 8;

// A message is at most this long (the protocol's own bound is 128 MiB; the watch needs little).
constexpr uint32_t longest_message = 1 << 20;
// Containers nest at most this deep (the protocol allows 32 arrays and 32 structs).
constexpr int deepest_nesting = 64;

// Gives -1 for a character that is no hex digit, which is how unescaped notices a broken escape;
// 'f' and 'F' both give 15.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An address value with its %XX escapes undone; false when an escape is broken.
bool unescaped(std::string_view value, std::string& out) {
    out.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.push_back(value[i]);
            continue;
        }
        // Both digits must lie inside the value: "%41" has size 3 and passes at i = 0, "%4" has
        // size 2 and fails. The loop's ++i steps over the '%', so the i += 2 below covers just the
        // digits.
        if (i + 2 >= value.size()) return false;
        const int high = hex_digit(value[i + 1]);
        const int low  = hex_digit(value[i + 2]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// Little-endian message bytes, aligned from the message's start.
struct writer {
    std::string bytes;
    // Alignment counts from the start of bytes, so a body can be built in a writer of its own: it
    // agrees with the whole message because a body begins on a multiple of 8.
    void pad(size_t n) {
        while (bytes.size() % n != 0) bytes.push_back('\0');
    }
    void u8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    // Numbers sit on a multiple of their size, so the padding comes first; 0x0102 then goes out as
    // 02 01 00 00.
    void u32(uint32_t v) {
        pad(4);
        for (int i = 0; i < 4; i++) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void text(std::string_view s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes.append(s);
        u8(0);
    }
    // The length is a single byte, so a signature needs no alignment, but s must stay within 255
    // bytes.
    void signature(std::string_view s) {
        u8(static_cast<uint8_t>(s.size()));
        bytes.append(s);
        u8(0);
    }
    // A header field is a struct of a code and a variant, hence the 8-byte start and the type
    // signature ahead of the value. Code, length 1, type and NUL fill four bytes, so the length of
    // a text value follows without padding.
    void field(uint8_t code, char type, std::string_view value) {
        pad(8);
        u8(code);
        signature(std::string_view(&type, 1));
        if (type == 'g') {
            signature(value);
        } else {
            text(value);
        }
    }
};

// Reads the body or header of a message; any read past its end or out of shape clears ok.
struct reader {
    // A view, not a copy: the bytes behind it must stay in place while the reader is used.
    // Alignment counts from its first byte, so it has to begin where the message or the body
    // begins.
    std::string_view data;
    bool big_endian = false;
    size_t at       = 0;
    bool ok         = true;

    // Comparing the bytes left with n, instead of at + n with the size, keeps a huge n from
    // overflowing the sum. Were at past the end, the subtraction would wrap, which the last test
    // catches. No read sets ok again, so a caller can read several values and test it once.
    bool need(size_t n) {
        if (!ok || data.size() - at < n || at > data.size()) ok = false;
        return ok;
    }
    // Rounds at up to a multiple of n: for n = 4, 5 becomes 8 and 8 stays. On failure at does not
    // move, so it remains within data.
    void align(size_t n) {
        const size_t to = (at + n - 1) / n * n;
        if (to > data.size()) {
            ok = false;
            return;
        }
        at = to;
    }
    // n is both the size and the alignment. The most significant byte is taken first in either
    // byte order: little-endian 02 01 is read from index 1 down and gives 0x0102. A failed read
    // also gives 0, so only ok tells it from a real zero.
    uint64_t number(size_t n) {
        align(n);
        if (!need(n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; i++) {
            const uint64_t byte = static_cast<uint8_t>(data[at + (big_endian ? i : n - 1 - i)]);
            v                   = (v << 8) | byte;
        }
        at += n;
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(number(1)); }
    uint32_t u32() { return static_cast<uint32_t>(number(4)); }
    std::string text() { return terminated(u32()); }
    std::string signature() { return terminated(u8()); }
    // n bytes and the NUL after them.
    std::string terminated(uint32_t n) {
        // n is widened before the 1 is added, since 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
        // need comes first, so data[at + n] is in range when it is looked at.
        if (!need(size_t(n) + 1) || data[at + n] != '\0') {
            ok = false;
            return {};
        }
        std::string s(data.substr(at, n));
        at += size_t(n) + 1;
        return s;
    }
};

// For the fixed-size types this is their size too, and skip_value relies on that when it hands the
// result to number. The default of 1 serves 'y', and also 'g' and 'v', which begin with a one-byte
// signature length.
size_t alignment_of(char type) {
    switch (type) {
    case 'n':
    case 'q':
        return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a':
        return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
        return 8;
    default:
        return 1;
    }
}

// The index just past the single complete type that starts at sig[i]; npos when there is none.
size_t type_end(std::string_view sig, size_t i, int depth = 0) {
    if (i >= sig.size() || depth > deepest_nesting) return std::string_view::npos;
    const char c = sig[i];
    // An array ends where its element type ends. For "a{sv}" from 0, the '{' at 1 takes in 's' and
    // 'v', meets '}' at 4 and gives 5.
    if (c == 'a') return type_end(sig, i + 1, depth + 1);
    if (c == '(' || c == '{') {
        const char close = c == '(' ? ')' : '}';
        size_t j         = i + 1;
        while (j < sig.size() && sig[j] != close) {
            j = type_end(sig, j, depth + 1);
            if (j == std::string_view::npos) return j;
        }
        // A closing bracket and at least one member are required, so "()" gives npos.
        return j < sig.size() && j > i + 1 ? j + 1 : std::string_view::npos;
    }
    // strchr also matches the NUL that ends its list, so a zero byte in the signature has to be
    // ruled out separately.
    return std::strchr("ybnqiuxtdsogvh", c) != nullptr && c != '\0' ? i + 1
                                                                    : std::string_view::npos;
}

// Skips one value of the complete type sig[i .. type_end) in the data.
void skip_value(reader& r, std::string_view sig, size_t i, int depth = 0) {
    if (!r.ok || i >= sig.size() || depth > deepest_nesting) {
        r.ok = false;
        return;
    }
    const char c = sig[i];
    switch (c) {
    case 's':
    case 'o':
        r.text();
        return;
    case 'g':
        r.signature();
        return;
    case 'v': {
        const std::string inner = r.signature();
        // A variant holds exactly one complete type: "ss" stops at 1 and an empty signature gives
        // npos, so both are refused.
        if (type_end(inner, 0) != inner.size()) {
            r.ok = false;
            return;
        }
        // The depth carries over into the variant; variants within variants would otherwise let
        // the data alone set how deep the recursion goes.
        skip_value(r, inner, 0, depth + 1);
        return;
    }
    case 'a': {
        const uint32_t n = r.u32();
        // The length counts neither itself nor the padding before the first element, so the
        // alignment must precede the jump. For "at" at offset 0 with n = 8, at goes from 4 to 8
        // and then to 16. The elements are jumped over without being looked at.
        r.align(alignment_of(i + 1 < sig.size() ? sig[i + 1] : 'y'));
        if (n > longest_message || !r.need(n)) {
            r.ok = false;
            return;
        }
        r.at += n;
        return;
    }
    case '(':
    case '{': {
        r.align(8);
        const size_t end = type_end(sig, i);
        // end lies just past the closing bracket, so members are the types that start before end -
        // 1.
        for (size_t j = i + 1; r.ok && end != std::string_view::npos && j < end - 1;
             j        = type_end(sig, j)) {
            skip_value(r, sig, j, depth + 1);
        }
        if (end == std::string_view::npos) r.ok = false;
        return;
    }
    default:
        if (type_end(sig, i) == std::string_view::npos) {
            r.ok = false;
            return;
        }
        r.number(alignment_of(c));
    }
}

// Reads an a{sv} from r, picking the two switches of org.a11y.Status.
void read_switches(reader& r, status_news& news) {
    // As with other arrays, the padding to the first entry is not in the length, so end can be
    // worked out only after the alignment.
    const uint32_t n = r.u32();
    r.align(8);
    if (n > longest_message || !r.need(n)) {
        r.ok = false;
        return;
    }
    const size_t end = r.at + n;
    while (r.ok && r.at < end) {
        r.align(8);
        const std::string key  = r.text();
        const std::string type = r.signature();
        // A switch whose value is not a boolean is skipped like an unknown property, which leaves
        // its optional empty.
        if (type == "b") {
            const bool value = r.u32() != 0;
            if (key == "IsEnabled") news.is_enabled = value;
            if (key == "ScreenReaderEnabled") news.screen_reader_enabled = value;
        } else if (type_end(type, 0) == type.size()) {
            skip_value(r, type, 0);
        } else {
            r.ok = false;
        }
    }
    // An entry can run past the array's end and still lie inside the data, leaving ok set; this
    // comparison catches it.
    if (r.at != end) r.ok = false;
}

// The reader looks into m.body, so m must outlive it and stay unchanged meanwhile.
reader body_of(const bus_message& m) {
    return reader{m.body, m.big_endian};
}

// The watch's connection: a socket and what has come on it.
struct bus_connection {
    int fd = -1;
    std::string received;
    // Serials start at 1 because D-Bus does not allow 0, which leaves 0 free to mean "not sent" in
    // call and "no question open" in watch_bus.
    uint32_t next_serial = 1;
    ~bus_connection() {
        if (fd >= 0) close(fd);
    }

    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
            // peer an error here instead of a SIGPIPE, which by default ends the process.
            const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Waits for more bytes; false when the bus closed or failed.
    bool receive() {
        char chunk[4096];
        for (;;) {
            // A result of 0 is an orderly close and counts as failure. One chunk may hold part of
            // a message or several, so next and authenticate decide whether more is needed.
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            received.append(chunk, static_cast<size_t>(n));
            return true;
        }
    }
    uint32_t call(uint8_t flags, std::string_view destination, std::string_view path,
                  std::string_view interface, std::string_view member,
                  const std::vector<std::string>& arguments) {
        const uint32_t serial = next_serial++;
        if (!send_all(bus_method_call_bytes(serial, flags, destination, path, interface, member,
                                            arguments))) {
            return 0;
        }
        return serial;
    }
    // The next whole message; false when the bus closed or spoke out of turn.
    bool next(bus_message& m) {
        for (;;) {
            switch (take_bus_message(received, m)) {
            case bus_parse::message:
                return true;
            case bus_parse::malformed:
                return false;
            case bus_parse::incomplete:
                // The size is tested before each read, so an unfinished message can push the
                // buffer at most one chunk past the limit.
                if (received.size() > longest_message + 64 || !receive()) return false;
            }
        }
    }
};

bool connect_to(const bus_socket& where, int& fd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path ends with a zero byte; an abstract name starts with one.
    if (where.name.empty() || where.name.size() >= sizeof address.sun_path) return false;
    // The zeroed address supplies the extra zero byte: behind a path, or in front of an abstract
    // name, which is therefore copied one byte further in.
    std::memcpy(address.sun_path + (where.abstract ? 1 : 0), where.name.data(), where.name.size());
    // For an abstract socket each counted byte belongs to the name, so passing sizeof address
    // would name a different socket. The 1 is the zero byte before or after the name.
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + where.name.size() + 1);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return true;
    close(fd);
    // Back to -1, so that the caller can try the next address and the destructor does not close
    // the descriptor twice.
    fd = -1;
    return false;
}

// The EXTERNAL authentication (the peer's user id, which the kernel vouches for), then BEGIN.
bool authenticate(bus_connection& bus) {
    char uid[32];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
    std::string hex;
    // The user id travels as decimal digits, each written in hex: 1000 becomes 31303030.
    for (const char* c = uid; *c != '\0'; ++c) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*c));
        hex += pair;
    }
    // The protocol opens with a zero byte. The explicit length of 15 keeps it, since a string
    // built from the bare literal would end there and be empty.
    if (!bus.send_all(std::string("\0AUTH EXTERNAL ", 15) + hex + "\r\n")) return false;
    while (bus.received.find("\r\n") == std::string::npos) {
        if (bus.received.size() > 4096 || !bus.receive()) return false;
    }
    const bool accepted = bus.received.rfind("OK ", 0) == 0;
    // Removes just the reply line. Whatever came behind it stays, because take_bus_message expects
    // a message to start at the front of the buffer.
    bus.received.erase(0, bus.received.find("\r\n") + 2);
    return accepted && bus.send_all("BEGIN\r\n");
}

constexpr char bus_name[]      = "org.freedesktop.DBus";
constexpr char bus_path[]      = "/org/freedesktop/DBus";
constexpr char a11y_name[]     = "org.a11y.Bus";
constexpr char a11y_path[]     = "/org/a11y/bus";
constexpr char status_iface[]  = "org.a11y.Status";
constexpr char property_face[] = "org.freedesktop.DBus.Properties";

// One GetAll brings both switches in a single reply. The result is the serial to look for in that
// reply, or 0 when the call could not be sent.
uint32_t ask_status(bus_connection& bus) {
    return bus.call(bus_no_auto_start, a11y_name, a11y_path, property_face, "GetAll",
                    {status_iface});
}

} // namespace

// For "unix:path=/run/a%2cb,guid=1;tcp:host=x" the result is one socket, the path "/run/a,b":
// splitting comes before unescaping, so an escaped comma does not cut the value.
std::vector<bus_socket> bus_sockets(std::string_view addresses) {
    std::vector<bus_socket> found;
    while (!addresses.empty()) {
        const size_t end             = addresses.find(';');
        const std::string_view entry = addresses.substr(0, end);
        addresses = end == std::string_view::npos ? std::string_view{} : addresses.substr(end + 1);
        if (entry.rfind("unix:", 0) != 0) continue;
        std::string_view keys = entry.substr(5);
        while (!keys.empty()) {
            const size_t comma         = keys.find(',');
            const std::string_view key = keys.substr(0, comma);
            keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
            const size_t equals = key.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view name = key.substr(0, equals);
            std::string value;
            // A value with a broken escape is passed over and the next key tried. The break after
            // a usable name means an address yields at most one socket.
            if ((name == "path" || name == "abstract") &&
                unescaped(key.substr(equals + 1), value)) {
                found.push_back({value, name == "abstract"});
                break;
            }
        }
    }
    return found;
}

std::string bus_method_call_bytes(uint32_t serial, uint8_t flags, std::string_view destination,
                                  std::string_view path, std::string_view interface,
                                  std::string_view member,
                                  const std::vector<std::string>& arguments) {
    // The body is built first because the header states its length.
    writer body;
    for (const std::string& a : arguments) body.text(a);
    writer m;
    m.u8('l');
    m.u8(bus_method_call);
    m.u8(flags);
    m.u8(1);
    m.u32(static_cast<uint32_t>(body.bytes.size()));
    m.u32(serial);
    m.u32(0); // the header fields' length, set below
    m.field(field_path, 'o', path);
    m.field(field_interface, 's', interface);
    m.field(field_member, 's', member);
    m.field(field_destination, 's', destination);
    if (!arguments.empty()) m.field(field_signature, 'g', std::string(arguments.size(), 's'));
    // The length runs from byte 16 to the end of the last field, without the padding before the
    // body. For Hello the fields end at byte 125, so 109 is stored and the header is then padded
    // to 128.
    const uint32_t fields = static_cast<uint32_t>(m.bytes.size() - 16);
    for (int i = 0; i < 4; i++) m.bytes[12 + i] = static_cast<char>(fields >> (8 * i));
    m.pad(8);
    return m.bytes + body.bytes;
}

// When the result is incomplete or malformed, bytes is left as it was, while out may already be
// reset or partly filled; use out only after a message.
bus_parse take_bus_message(std::string& bytes, bus_message& out) {
    if (bytes.size() < 16) return bus_parse::incomplete;
    if (bytes[0] != 'l' && bytes[0] != 'B') return bus_parse::malformed;
    reader head{bytes, bytes[0] == 'B'};
    head.at        = 1;
    out            = {};
    out.big_endian = head.big_endian;
    out.type       = head.u8();
    head.u8(); // flags
    if (head.u8() != 1) return bus_parse::malformed;
    const uint32_t body_length = head.u32();
    out.serial                 = head.u32();
    const uint32_t fields      = head.u32();
    // Tested before the rest has arrived, so that next does not keep reading towards a length that
    // would be refused anyway.
    if (body_length > longest_message || fields > longest_message) return bus_parse::malformed;
    // Rounds the header up to a multiple of 8: with 109 bytes of fields, 125 becomes 128.
    const size_t body_start = (16 + size_t(fields) + 7) / 8 * 8;
    if (bytes.size() < body_start + body_length) return bus_parse::incomplete;

    // Cutting the view at the end of the fields keeps a field with a wrong length from reading on
    // into the padding or the body.
    head.data = std::string_view(bytes).substr(0, 16 + fields);
    while (head.ok && head.at < head.data.size()) {
        head.align(8);
        const uint8_t code     = head.u8();
        const std::string type = head.signature();
        // Strings and object paths share one layout. Values of other codes are read too, since the
        // next field is found only by moving past this one.
        if (type == "s" || type == "o") {
            const std::string value = head.text();
            if (code == field_path) out.path = value;
            if (code == field_interface) out.interface = value;
            if (code == field_member) out.member = value;
        } else if (type == "g") {
            const std::string value = head.signature();
            if (code == field_signature) out.signature = value;
        } else if (type == "u" && code == field_reply_serial) {
            out.reply_serial = head.u32();
        } else if (type_end(type, 0) == type.size()) {
            skip_value(head, type, 0);
        } else {
            return bus_parse::malformed;
        }
    }
    if (!head.ok) return bus_parse::malformed;
    // The body is copied out before the erase, which also leaves head.data dangling; head must not
    // be used after it.
    out.body = bytes.substr(body_start, body_length);
    bytes.erase(0, body_start + body_length);
    return bus_parse::message;
}

bool read_boolean(const bus_message& m, bool& value) {
    if (m.signature != "b") return false;
    reader r = body_of(m);
    // Any non-zero number is true. A short body makes u32 give 0, so value is then false and the
    // return value tells the difference.
    value    = r.u32() != 0;
    return r.ok;
}

bool read_three_names(const bus_message& m, std::string& name, std::string& old_owner,
                      std::string& new_owner) {
    if (m.signature != "sss") return false;
    reader r  = body_of(m);
    // The names are read in wire order. After a failed read the later ones come back empty, so one
    // look at ok at the end is enough.
    name      = r.text();
    old_owner = r.text();
    new_owner = r.text();
    return r.ok;
}

bool read_status(const bus_message& m, status_news& news) {
    news     = {};
    reader r = body_of(m);
    if (m.signature == "a{sv}") {
        read_switches(r, news);
        return r.ok;
    }
    // Besides the test, r.text() moves the reader past the interface name to the array; it runs
    // only when the signature fits.
    if (m.signature != "sa{sv}as" || r.text() != status_iface || !r.ok) return false;
    read_switches(r, news);
    const uint32_t n = r.u32();
    // need also fails when read_switches did, because ok stays false; no separate test is needed
    // for that.
    if (n > longest_message || !r.need(n)) return false;
    const size_t end = r.at + n;
    while (r.ok && r.at < end) {
        const std::string name = r.text();
        // An invalidated property is named without its value, so the watch has to ask for it
        // again.
        if (name == "IsEnabled" || name == "ScreenReaderEnabled") news.invalidated = true;
    }
    return r.ok && r.at == end;
}

namespace {
bool watch_bus(std::string_view addresses, bool keep_watching, void (*settled)());
}

bool wait_for_screen_reader(std::string_view addresses, bool keep_watching, void (*settled)()) {
    const bool active = watch_bus(addresses, keep_watching, settled);
    if (!active && settled != nullptr) settled(); // again on return: the caller takes one only
    return active;
}

namespace {
bool watch_bus(std::string_view addresses, bool keep_watching, void (*settled)()) {
    bus_connection bus;
    // The first address that accepts a connection is kept. A login that fails on it ends the
    // watch; later addresses are not tried.
    for (const bus_socket& where : bus_sockets(addresses)) {
        if (connect_to(where, bus.fd)) break;
    }
    if (bus.fd < 0 || !authenticate(bus)) return false;

    // Hello first (the bus answers nothing else before it); the rules and the questions need
    // no answer to go out behind it.
    if (bus.call(0, bus_name, bus_path, bus_name, "Hello", {}) == 0) return false;
    // The rules go out before the owner question, so a change that happens after the bus has
    // answered is still signalled. A single question needs no rules.
    if (keep_watching) {
        const std::string owner_rule = std::string("type='signal',sender='") + bus_name +
                                       "',interface='" + bus_name +
                                       "',member='NameOwnerChanged',arg0='" + a11y_name + "'";
        const std::string status_rule = std::string("type='signal',interface='") + property_face +
                                        "',member='PropertiesChanged',path='" + a11y_path +
                                        "',arg0='" + status_iface + "'";
        for (const std::string& rule : {owner_rule, status_rule}) {
            if (bus.call(bus_no_reply, bus_name, bus_path, bus_name, "AddMatch", {rule}) == 0) {
                return false;
            }
        }
    }
    const uint32_t owner_question =
        bus.call(0, bus_name, bus_path, bus_name, "NameHasOwner", {a11y_name});
    if (owner_question == 0) return false;
    uint32_t status_question = 0;
    bool owner_known         = false;
    reader_state state;
    bus_message m;
    while (bus.next(m)) {
        // The questions are told apart by serial. When watching, Hello is 1, the rules 2 and 3,
        // the owner question 4 and the first status question 5; replies to other serials are
        // ignored.
        const bool answer = m.type == bus_method_return || m.type == bus_error;
        if (answer && m.reply_serial == owner_question) {
            bool owned  = false;
            // An error or an unreadable body counts as "no owner", so the answer settles the
            // question either way.
            state.owned = m.type == bus_method_return && read_boolean(m, owned) && owned;
            owner_known = true;
            if (state.owned) status_question = ask_status(bus);
        } else if (answer && status_question != 0 && m.reply_serial == status_question) {
            // Cleared before the answer is read, so an error also closes the question; the
            // switches then keep their values.
            status_question = 0;
            status_news news;
            if (m.type == bus_method_return && read_status(m, news)) {
                // GetAll reports the whole state, so a missing switch is taken as off.
                state.is_enabled            = news.is_enabled.value_or(false);
                state.screen_reader_enabled = news.screen_reader_enabled.value_or(false);
            }
        } else if (m.type == bus_signal && m.member == "NameOwnerChanged") {
            std::string name, old_owner, new_owner;
            if (read_three_names(m, name, old_owner, new_owner) && name == a11y_name) {
                // The switches belonged to the old owner and are dropped with it. The new
                // question's serial replaces that of an open one, whose late answer then no longer
                // matches.
                state       = reader_state{};
                state.owned = !new_owner.empty();
                if (state.owned) status_question = ask_status(bus);
            }
        } else if (m.type == bus_signal && m.member == "PropertiesChanged" && m.path == a11y_path) {
            status_news news;
            if (read_status(m, news)) {
                // A signal lists only what changed, so a switch it leaves out keeps its value,
                // unlike after GetAll.
                if (news.is_enabled) state.is_enabled = *news.is_enabled;
                if (news.screen_reader_enabled) {
                    state.screen_reader_enabled = *news.screen_reader_enabled;
                }
                if (news.invalidated && state.owned) status_question = ask_status(bus);
            }
        }
        if (state.active()) return true;
        // Asked once: done when the owner is known and, when there is one, its switches.
        if (owner_known && status_question == 0) {
            if (!keep_watching) return false;
            // Runs after each message that leaves nothing open, so settled may be called many
            // times during one watch.
            if (settled != nullptr) settled();
        }
    }
    return false;
}
} // namespace

} // namespace vorlix
