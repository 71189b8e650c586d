// The decisions of the X selection protocol that the selection thread makes, as plain functions
// of what it has read: which target is answered how, whether a SelectionClear still concerns
// the ownership held, the stages of a paste's transfer with its bound, and the hand-over of
// CLIPBOARD to a clipboard manager at the end. No Xlib call is made here; atoms and times are
// the server's numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The atoms the rules name, interned once by the selection thread.
struct selection_atoms {
    uint64_t targets           = 0;
    uint64_t timestamp         = 0;
    uint64_t multiple          = 0;
    uint64_t utf8              = 0; // UTF8_STRING
    uint64_t text              = 0; // TEXT: the owner chooses
    uint64_t latin1            = 0; // STRING
    uint64_t incr              = 0; // an incremental transfer
    uint64_t atom_pair         = 0; // the type of MULTIPLE's list
    uint64_t atom              = 0; // the type of TARGETS' list
    uint64_t clipboard_manager = 0; // owned by the desktop's clipboard manager, if one runs
    uint64_t save_targets      = 0; // asked of the manager: keep CLIPBOARD's text
};

// ---- The owner's side.

// How a request for one target is answered.
enum class target_answer : uint8_t {
    refused,     // not offered
    target_list, // TARGETS: the offered targets, type ATOM
    time_stamp,  // TIMESTAMP: when the selection was taken, type INTEGER
    latin1_text, // the text as STRING
    utf8_text,   // the text as UTF8_STRING
    several,     // MULTIPLE: the requestor's list of (target, property) pairs, each answered so
};
// inside_multiple: the target is a pair of a MULTIPLE list (which may not hold MULTIPLE again).
// has_latin1: Latin-1 holds the text; TEXT is answered as STRING then, else as UTF8_STRING.
target_answer answer_for(const selection_atoms& atoms, uint64_t target, bool has_latin1,
                         bool inside_multiple);
// What TARGETS lists, in this order.
std::vector<uint64_t> offered_targets(const selection_atoms& atoms, bool has_latin1);

// X server times are milliseconds that wrap after 49 days: a is later than or equal to b when
// it lies less than half the range after it.
bool server_time_not_before(uint32_t a, uint32_t b);

// A SelectionClear for a selection held since owned_since, stamped with the time of the take
// that ended an ownership (ICCCM 2.2): one older than the ownership held was meant for an
// earlier one and is ignored. Any other is checked with the server, which tells who owns the
// selection now (a clear of the same millisecond may be either; any client may send one).
bool selection_clear_is_stale(uint32_t clear_time, uint32_t owned_since);

// ---- The requestor's side: one paste's transfer.

// What one paste keeps of the text it is given, in bytes of that text (UTF-8 or Latin-1): the
// rest is read and dropped. A character cut at the bound is left out whole.
constexpr size_t paste_bound_bytes = size_t{64} << 10;
// A transfer not finished this long after the click is given up.
constexpr int64_t paste_transfer_limit_ns = 10'000'000'000;

enum class transfer_stage : uint8_t {
    idle,
    asked_utf8,   // UTF8_STRING asked for
    asked_latin1, // STRING asked for, after the owner gave no UTF-8
    in_parts,     // the owner sends the text in parts (INCR), of the type asked for
};

struct paste_transfer {
    transfer_stage stage = transfer_stage::idle;
    uint64_t asked       = 0; // the target asked for: the type the text must come in
    std::string kept;         // the text so far, at most paste_bound_bytes
};

// What the requestor does next.
enum class transfer_step : uint8_t {
    ask,       // ask the owner for transfer.asked
    read_more, // wait for the next part
    done,      // the whole text has come: type transfer.kept
    give_up,   // nothing to type
};

// One value of the paste property as read: its type and format, its first bytes (as many as
// transfer_room allows) and the size of the whole value in bytes.
struct property_value {
    uint64_t type  = 0;
    int32_t format = 0;
    std::string_view bytes;
    size_t size = 0;
};

// The first request of a paste: UTF8_STRING.
transfer_step transfer_begin(paste_transfer& transfer, const selection_atoms& atoms);
// The owner's answer: refused (no property), or the property's value. A text of the type
// asked for is taken (up to the bound); INCR starts the parts; any other type (a picture, a
// list of atoms) is no text, and counts as a refusal: after UTF8_STRING the requestor asks for
// STRING, after STRING it gives up.
transfer_step transfer_answered(paste_transfer& transfer, const selection_atoms& atoms,
                                bool refused, const property_value& value);
// One part of an incremental transfer: an empty one ends the text, one of another type or
// format ends the paste with nothing, the others are kept up to the bound.
transfer_step transfer_part(paste_transfer& transfer, const property_value& value);
// How many more bytes the transfer keeps.
size_t transfer_room(const paste_transfer& transfer);

// ---- The end: CLIPBOARD handed to a clipboard manager (freedesktop's convention), so that a
// copy outlives the program.

// How long the end waits for the manager to say it has the text.
constexpr int64_t hand_over_limit_ns = 1'000'000'000;

// Whether the end hands the text over: only while the window owns CLIPBOARD (PRIMARY is the
// marked text, gone with the program as in any program), and only to a manager that is there.
bool hand_over_wanted(bool own_clipboard, uint64_t manager_owner);

// The targets the manager is asked to keep (the ATOM list of the SAVE_TARGETS request): every
// offered target that carries the text, none that describes the selection.
std::vector<uint64_t> save_targets(const selection_atoms& atoms, bool has_latin1);

// A SelectionNotify as read.
struct selection_notice {
    uint64_t requestor = 0;
    uint64_t selection = 0;
    uint64_t target    = 0;
};
// Whether it is the manager's answer that ends the hand-over asked from window: saved (a
// property) or refused (None) alike.
bool hand_over_answered(const selection_atoms& atoms, uint64_t window,
                        const selection_notice& notice);

// The end's wait for the manager, asked at asked_ns, is over at now_ns (monotonic clock).
bool hand_over_is_over(int64_t asked_ns, int64_t now_ns);
// The moment it is over.
int64_t hand_over_deadline_ns(int64_t asked_ns);

} // namespace vorlix
