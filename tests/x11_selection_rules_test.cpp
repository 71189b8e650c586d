// The decisions of the X selection protocol: which target the owner answers how (MULTIPLE
// included), which SelectionClear ends an ownership, the stages of a paste's transfer with the
// bound on what one paste keeps, and the end's hand-over to a clipboard manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/paste.h"
#include "strings/utf8_text.h"
#include "x11/selection_rules.h"

using namespace vorlix;

namespace {

// Atom numbers as a server might hand them out (STRING and ATOM are predefined: 31 and 4).
const selection_atoms atoms{.targets           = 301,
                            .timestamp         = 302,
                            .multiple          = 303,
                            .utf8              = 304,
                            .text              = 305,
                            .latin1            = 31,
                            .incr              = 306,
                            .atom_pair         = 307,
                            .atom              = 4,
                            .clipboard_manager = 308,
                            .save_targets      = 309};
// An atom that is none of those above, standing for a type the text code does not know.
constexpr uint64_t png     = 399; // image/png
constexpr uint64_t primary = 1;   // PRIMARY, predefined

// The names are indexed by the enumerator's value, so they must keep the order of target_answer,
// and a new enumerator needs its name here or the index runs past the end. They make a failed
// comparison print words instead of numbers.
const char* name_of(target_answer a) {
    static const char* const names[] = {"refused",     "target_list", "time_stamp",
                                        "latin1_text", "utf8_text",   "several"};
    return names[static_cast<int>(a)];
}

// Bound to the order of transfer_step in the same way. These words are also what run_transfer
// strings together, so the expected steps in the tables are spelled with them.
const char* name_of(transfer_step s) {
    static const char* const names[] = {"ask", "read_more", "done", "give_up"};
    return names[static_cast<int>(s)];
}

} // namespace

TEST(selection_owner, answers_each_target_as_offered_and_multiple_once) {
    struct row {
        const char* name;
        uint64_t target;
        bool has_latin1, inside_multiple;
        target_answer answer;
    } rows[] = {
        {"TARGETS", atoms.targets, true, false, target_answer::target_list},
        {"TIMESTAMP", atoms.timestamp, false, false, target_answer::time_stamp},
        {"MULTIPLE", atoms.multiple, false, false, target_answer::several},
        {"MULTIPLE inside MULTIPLE", atoms.multiple, true, true, target_answer::refused},
        {"TARGETS inside MULTIPLE", atoms.targets, true, true, target_answer::target_list},
        {"UTF8_STRING", atoms.utf8, false, false, target_answer::utf8_text},
        {"TEXT held by Latin-1", atoms.text, true, false, target_answer::latin1_text},
        {"TEXT beyond Latin-1", atoms.text, false, false, target_answer::utf8_text},
        {"STRING held by Latin-1", atoms.latin1, true, true, target_answer::latin1_text},
        {"STRING beyond Latin-1", atoms.latin1, false, false, target_answer::refused},
        {"a picture", png, true, false, target_answer::refused},
        {"no target", 0, true, false, target_answer::refused},
    };
    for (const row& r : rows) {
        EXPECT_STREQ(name_of(answer_for(atoms, r.target, r.has_latin1, r.inside_multiple)),
                     name_of(r.answer))
            << r.name;
    }
}

TEST(selection_owner, lists_multiple_and_every_target_it_answers) {
    for (bool has_latin1 : {false, true}) {
        // The list is compared with its order. STRING is offered only when Latin-1 holds the text,
        // in step with the refusal answer_for gives otherwise.
        const std::vector<uint64_t> offered = offered_targets(atoms, has_latin1);
        const std::vector<uint64_t> expected =
            has_latin1 ? std::vector<uint64_t>{atoms.targets, atoms.timestamp, atoms.multiple,
                                               atoms.utf8,    atoms.text,      atoms.latin1}
                       : std::vector<uint64_t>{atoms.targets, atoms.timestamp, atoms.multiple,
                                               atoms.utf8, atoms.text};
        EXPECT_EQ(offered, expected) << "Latin-1 " << has_latin1;
        // Ties the two functions together: a target added to the offer without an answer in
        // answer_for fails here, even if the expected list is changed along with it.
        for (uint64_t target : offered) {
            EXPECT_NE(answer_for(atoms, target, has_latin1, false), target_answer::refused)
                << "target " << target << " offered but refused";
        }
    }
}

TEST(selection_owner, ignores_a_selection_clear_meant_for_an_earlier_ownership) {
    struct row {
        const char* name;
        uint32_t clear_time, owned_since;
        // The server's clock counts milliseconds in 32 bits and wraps, so earlier and later go by
        // the difference and not by the plain values. From 0xFFFFFFF0 to 5 is 21 ms forward, so
        // that clear is a real loss; the reverse lies 21 ms back and is stale. A simple less-than
        // would get both of these rows wrong. Equal times count as a real loss.
        bool stale;
    } rows[] = {
        {"sent for the ownership before ours", 3999, 4000, true},
        {"taken from us later", 5000, 4000, false},
        {"the same millisecond", 4000, 4000, false},
        {"later across the wrap of the server's clock", 5, 0xFFFFFFF0u, false},
        {"earlier across the wrap", 0xFFFFFFF0u, 5, true},
    };
    for (const row& r : rows) {
        EXPECT_EQ(selection_clear_is_stale(r.clear_time, r.owned_since), r.stale) << r.name;
    }
}

namespace {

// One event of a transfer: the owner's answer to the request (refused, or the property's
// value) or a part of an incremental transfer; the value's size is that of its bytes unless
// given.
struct transfer_event {
    // Chooses the function the event is fed to: transfer_part for a part, transfer_answered for
    // the answer to a request. The refused flag is passed on only with an answer.
    bool is_part;
    bool refused;
    uint64_t type;
    int32_t format;
    std::string bytes;
    // The largest size_t stands for "as long as bytes". A size given outright can be larger than
    // bytes, as for a property of which only the beginning has been read.
    size_t size = static_cast<size_t>(-1);
};
transfer_event answered(uint64_t type, std::string bytes, int32_t format = 8) {
    return {false, false, type, format, std::move(bytes)};
}
const transfer_event refused{false, true, 0, 0, ""};
// The owner's announcement that the text will come in parts: its type is INCR and its four bytes
// are no text, so none of them may end up in what is kept.
const transfer_event incremental{false, false, atoms.incr, 32, "", 4};
transfer_event part(uint64_t type, std::string bytes) {
    return {true, false, type, 8, std::move(bytes)};
}
// A part of size 0 ends an incremental transfer.
const transfer_event last_part{true, false, atoms.utf8, 8, ""};

// The steps of the events, with what the transfer keeps and has asked for at the end.
std::string run_transfer(const std::vector<transfer_event>& events, paste_transfer& transfer) {
    std::string steps = name_of(transfer_begin(transfer, atoms));
    for (const transfer_event& e : events) {
        // What the selection thread reads of a value: no more than the transfer keeps.
        const std::string read = e.bytes.substr(0, transfer_room(transfer));
        // The value carries its full size even when less of it was read. Once the room is used up,
        // read is empty for a part that has bytes, and only the size tells that part from the
        // empty one that ends the transfer.
        const property_value value{e.type, e.format, read,
                                   e.size == static_cast<size_t>(-1) ? e.bytes.size() : e.size};
        const transfer_step step = e.is_part ? transfer_part(transfer, value)
                                             : transfer_answered(transfer, atoms, e.refused, value);
        steps += std::string(" ") + name_of(step);
    }
    return steps;
}

} // namespace

TEST(paste_transfer_stages, take_only_the_text_types_asked_for) {
    struct row {
        const char* name;
        std::vector<transfer_event> events;
        std::string steps;
        std::string kept;
        // UTF-8 is asked for first and Latin-1 once after it, so this tells how far the fallback
        // went, also for rows that end without any text.
        uint64_t asked; // the last target asked for
    } rows[] = {
        {"UTF-8 at once", {answered(atoms.utf8, "Apps")}, "ask done", "Apps", atoms.utf8},
        {"no UTF-8: Latin-1",
         {refused, answered(31, "\xE4")},
         "ask ask done",
         "\xE4",
         atoms.latin1},
        {"neither", {refused, refused}, "ask ask give_up", "", atoms.latin1},
        {"a picture for UTF-8, then Latin-1",
         {answered(png, "\x89PNG"), answered(31, "x")},
         "ask ask done",
         "x",
         atoms.latin1},
        {"a list of atoms for both",
         {answered(atoms.atom, "\1\0\0\0", 32), answered(atoms.atom, "\1\0\0\0", 32)},
         "ask ask give_up",
         "",
         atoms.latin1},
        {"UTF-8 of 16-bit items is no text",
         {answered(atoms.utf8, "ab", 16)},
         "ask ask",
         "",
         atoms.latin1},
        {"Latin-1 offered for UTF-8 is not taken",
         {answered(31, "x"), refused},
         "ask ask give_up",
         "",
         atoms.latin1},
        {"in parts",
         {incremental, part(atoms.utf8, "Ap"), part(atoms.utf8, "ps"), last_part},
         "ask read_more read_more read_more done",
         "Apps",
         atoms.utf8},
        {"in parts of another type",
         {incremental, part(png, "Ap"), last_part},
         "ask read_more give_up read_more",
         "",
         atoms.utf8},
        {"Latin-1 in parts",
         {refused, incremental, part(31, "\xE4"), last_part},
         "ask ask read_more read_more done",
         "\xE4",
         atoms.latin1},
        {"a part before the answer is no part",
         {part(atoms.utf8, "x"), answered(atoms.utf8, "y")},
         "ask read_more done",
         "y",
         atoms.utf8},
    };
    for (const row& r : rows) {
        // kept grows and asked changes during a run, so each row needs a transfer of its own.
        paste_transfer transfer;
        EXPECT_EQ(run_transfer(r.events, transfer), r.steps) << r.name;
        EXPECT_EQ(transfer.kept, r.kept) << r.name;
        EXPECT_EQ(transfer.asked, r.asked) << r.name;
    }
}

TEST(paste_transfer_stages, keep_the_first_64_kib_and_drop_the_rest) {
    const std::string big(100000, 'a');
    struct row {
        const char* name;
        std::vector<transfer_event> events;
        size_t kept;
    } rows[] = {
        {"at once", {answered(atoms.utf8, big)}, paste_bound_bytes},
        {"at once, 20 MB announced",
         {{false, false, atoms.utf8, 8, big, size_t{20} << 20}},
         paste_bound_bytes},
        {"in parts",
         {incremental, part(atoms.utf8, big.substr(0, 40000)),
          part(atoms.utf8, big.substr(0, 40000)), part(atoms.utf8, big), last_part},
         paste_bound_bytes},
        {"below the bound", {answered(atoms.utf8, big.substr(0, 1000))}, 1000},
    };
    for (const row& r : rows) {
        paste_transfer transfer;
        run_transfer(r.events, transfer);
        EXPECT_EQ(transfer.kept, big.substr(0, r.kept)) << r.name;
        // Kept text and room always add up to the bound, so a reader that fetches no more than the
        // room can never overfill the transfer.
        EXPECT_EQ(transfer_room(transfer), paste_bound_bytes - r.kept) << r.name;
    }

    // A character cut by the bound is left out whole: 65535 letters and a two-byte umlaut.
    paste_transfer transfer;
    // The umlaut is the bytes C3 A4 in UTF-8. After 65535 letters only the C3 still fits into the
    // 65536 bytes read, and the A4 and the b are cut off.
    run_transfer({answered(atoms.utf8, std::string(paste_bound_bytes - 1, 'a') + "\u00E4b")},
                 transfer);
    // Checked on the keys and not on the kept bytes: the half character must type nothing at all,
    // neither a substitute nor a stray byte, so the last key is the last letter a with its scan
    // code 0x1E.
    const std::vector<typed_key> keys = paste_keys(text_from_utf8(transfer.kept));
    EXPECT_EQ(keys.size(), paste_bound_bytes - 1);
    EXPECT_EQ(keys.back(), (typed_key{'a', 0x1E}));
}

TEST(clipboard_hand_over, only_a_clipboard_still_owned_goes_to_a_manager_that_is_there) {
    struct row {
        const char* name;
        bool own_clipboard;
        // The window that owns the manager's selection, or 0 when no manager runs. Its exact
        // number does not matter, only whether it is 0.
        uint64_t manager_owner;
        bool wanted;
    } rows[] = {
        {"owned, a manager runs", true, 0x600001, true},
        {"owned, no manager", true, 0, false},
        {"taken by another program since", false, 0x600001, false},
        {"neither", false, 0, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(hand_over_wanted(r.own_clipboard, r.manager_owner), r.wanted) << r.name;
    }
}

TEST(clipboard_hand_over, asks_the_manager_to_keep_every_text_target_offered_and_no_other) {
    for (bool has_latin1 : {false, true}) {
        const std::vector<uint64_t> kept = save_targets(atoms, has_latin1);
        // TARGETS, TIMESTAMP and MULTIPLE are missing on purpose: they describe the selection or
        // bundle requests, and hold no text that a manager could keep.
        const std::vector<uint64_t> expected =
            has_latin1 ? std::vector<uint64_t>{atoms.utf8, atoms.text, atoms.latin1}
                       : std::vector<uint64_t>{atoms.utf8, atoms.text};
        EXPECT_EQ(kept, expected) << "Latin-1 " << has_latin1;
        // The manager offers them later as they came: each must be one the owner answers now.
        for (uint64_t target : kept) {
            // Asked as if inside a MULTIPLE, the stricter of the two cases: MULTIPLE itself is
            // refused there, so it would be caught here if it ever slipped into the list.
            EXPECT_NE(answer_for(atoms, target, has_latin1, true), target_answer::refused)
                << "target " << target;
        }
    }
}

TEST(clipboard_hand_over, ends_with_the_managers_answer_or_after_a_second) {
    constexpr uint64_t window = 0x400007;
    struct row {
        const char* name;
        selection_notice notice;
        bool ends;
    } rows[] = {
        {"the manager's answer", {window, atoms.clipboard_manager, atoms.save_targets}, true},
        {"for another window (a paste's)",
         {0x400009, atoms.clipboard_manager, atoms.save_targets},
         false},
        {"a paste's answer to the window", {window, primary, atoms.utf8}, false},
        {"another target of the manager", {window, atoms.clipboard_manager, atoms.targets}, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(hand_over_answered(atoms, window, r.notice), r.ends) << r.name;
    }
    // The window is 0 on both sides and would match, as would the rest. A 0 means that no
    // hand-over was begun, so it must not count as answered.
    EXPECT_FALSE(hand_over_answered(atoms, 0, {0, atoms.clipboard_manager, atoms.save_targets}))
        << "no window, no hand-over";

    // The bound: a second on the monotonic clock, the deadline its first moment over.
    for (int64_t asked : {int64_t{0}, int64_t{86'400} * 1'000'000'000}) {
        const int64_t deadline = hand_over_deadline_ns(asked);
        EXPECT_EQ(deadline - asked, 1'000'000'000) << asked;
        // The first argument is the time of asking and not the deadline, the second the time now.
        // Both are plain 64-bit numbers, so the compiler does not notice if they are swapped or
        // the deadline is passed instead.
        EXPECT_FALSE(hand_over_is_over(asked, asked)) << asked;
        EXPECT_FALSE(hand_over_is_over(asked, deadline - 1)) << asked;
        EXPECT_TRUE(hand_over_is_over(asked, deadline)) << asked;
    }
}
