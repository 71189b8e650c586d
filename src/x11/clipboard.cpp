// Copy and paste through the X selections, as an X terminal does it.
//
// The window thread hands the text of a finished selection, or a middle click's paste, to the
// selection thread. That thread has a connection and an invisible window of its own: the window
// owns PRIMARY and CLIPBOARD while they hold the copied text and answers every request for them
// at once, whatever the program thread does; it asks the owner of PRIMARY (or of CLIPBOARD when
// PRIMARY has none) for a paste and feeds the text into the typed-key buffer as the program
// takes keys. One paste at a time: a click replaces the paste being fetched or fed, a key the
// user presses ends it, and what it keeps is bounded (selection_rules.h). The thread starts
// with the first copy or paste and lasts until the process ends, which drops a paste still
// running. At a normal end the shutdown first has it hand CLIPBOARD to the desktop's clipboard
// manager, when one runs.
#include "x11/clipboard.h"

#include "x11/window_system.h"

#include <X11/Xatom.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

#include "input/key_buffers.h"
#include "input/paste.h"
#include "platform/limits.h"
#include "platform/platform.h"
#include "platform/stderr_lines.h"
#include "platform/x_server.h"
#include "strings/utf8_text.h"
#include "x11/selection_rules.h"

namespace vorlix {

namespace {

// What the window thread asks of the selection thread.
struct selection_requests {
    std::mutex lock;                // guards the fields below (window thread, selection thread)
    bool offer_waiting = false;     // offer holds a new text to own the selections with
    std::string offer;              // UTF-8
    bool paste_waiting     = false; // a middle click not yet taken (a later one only replaces it)
    uint32_t paste_presses = 0;     // key_presses_so_far() at that click
};

// The paste being fetched from the owner of a selection.
struct paste_fetch {
    // Made for this paste alone and destroyed with it: what an owner still sends for a paste
    // given up goes nowhere.
    Window window  = 0;
    Atom selection = 0;
    paste_transfer transfer;
    std::string part;        // the bytes of the property last read
    int64_t deadline_ns = 0; // given up then
    uint32_t presses    = 0; // key_presses_so_far() at the click
};

// The selection thread's connection, what its window owns and the paste it fetches and feeds.
struct selection_link {
    Display* display    = nullptr;
    Window window       = 0; // invisible: never mapped
    Atom clipboard      = 0;
    Atom paste_property = 0; // where pastes arrive on a fetch's window
    Atom time_property  = 0; // appended to for the server's time
    Atom save_property  = 0; // the targets a clipboard manager is asked to keep
    selection_atoms atoms;

    std::string text;   // the text the window owns the selections with, UTF-8
    std::string latin1; // the same in Latin-1, when has_latin1
    bool has_latin1    = false;
    Time owned_since   = 0;
    bool own_primary   = false;
    bool own_clipboard = false;

    paste_fetch fetch;
    paste_feed feed;

    bool hand_over_begun = false; // the end's hand-over was taken up (once)
};

// The end's hand-over, asked by the shutdown and answered by the selection thread.
enum hand_over_word : uint32_t {
    hand_over_none,     // not asked
    hand_over_asked,    // the shutdown waits for the selection thread
    hand_over_finished, // handed over, refused, or nothing to hand over: the process may end
};

struct clipboard_state {
    selection_requests requests;
    // Written by the window thread before it starts the selection thread, which only reads them.
    int wake_fd = -1;         // eventfd: a request waits, or the typed-key buffer has room
    std::string display_name; // the window's display
    // Set by the selection thread when it has no connection; read by the window thread, which
    // then stops asking.
    std::atomic<bool> unavailable{false};
    // Set (release) by the selection thread once its connection is open; read (acquire) by the
    // shutdown on the display thread, which then also reads wake_fd. Unset, nothing is owned.
    std::atomic<bool> serving{false};
    // A hand_over_word: none -> asked by the shutdown (display thread), which then wakes the
    // selection thread and waits on the word; asked -> finished by the selection thread, which
    // wakes the shutdown's wait. Sequentially consistent, as the shared flags; it carries
    // nothing else.
    std::atomic<uint32_t> hand_over{hand_over_none};
    bool thread_started = false; // the window thread started the selection thread (or failed)
    selection_link link;         // the selection thread's own
};
clipboard_state clipboard;

// ---- The owner's side.

Bool is_time_notice(Display*, XEvent* event, XPointer link) {
    const auto* l = reinterpret_cast<const selection_link*>(link);
    return event->type == PropertyNotify && event->xproperty.window == l->window &&
           event->xproperty.atom == l->time_property;
}

// The server's time now, from the notice of an empty append to a property of the window.
Time server_time(selection_link& l) {
    XChangeProperty(l.display, l.window, l.time_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(l.display, &event, is_time_notice, reinterpret_cast<XPointer>(&l));
    return event.xproperty.time;
}

void take_ownership(selection_link& l, const std::string& text) {
    if (text.empty()) return; // blank cells only: whoever holds the selections keeps them
    l.text        = text;
    l.has_latin1  = latin1_of(text, l.latin1);
    l.owned_since = server_time(l);
    XSetSelectionOwner(l.display, XA_PRIMARY, l.window, l.owned_since);
    XSetSelectionOwner(l.display, l.clipboard, l.window, l.owned_since);
    l.own_primary   = XGetSelectionOwner(l.display, XA_PRIMARY) == l.window;
    l.own_clipboard = XGetSelectionOwner(l.display, l.clipboard) == l.window;
}

void put_longs(selection_link& l, Window requestor, Atom property, Atom type,
               const std::vector<long>& items) {
    // Xlib takes the items of format 32 as longs.
    XChangeProperty(l.display, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
}

bool put_text(selection_link& l, Window requestor, Atom property, Atom type,
              const std::string& bytes) {
    // A text of 2000 cells is at most about 6 kB, far below the smallest request limit
    // (256 kB), so no incremental transfer is ever needed.
    if (bytes.size() + 64 > static_cast<size_t>(XMaxRequestSize(l.display)) * 4) return false;
    XChangeProperty(l.display, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return true;
}

bool put_target(selection_link& l, Window requestor, Atom property, Atom target,
                bool inside_multiple);

// MULTIPLE: the requestor's property lists (target, property) pairs; each is answered into its
// property, and a pair refused gets None for its property (ICCCM 2.6.2).
bool put_several(selection_link& l, Window requestor, Atom property) {
    constexpr long most_pairs = 256;
    Atom type                 = None;
    int format                = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(l.display, requestor, property, 0, 2 * most_pairs, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) != Success) {
        return false;
    }
    std::vector<long> pairs;
    if (data != nullptr && format == 32) {
        const long* list = reinterpret_cast<const long*>(data);
        pairs.assign(list, list + (items & ~1ul));
    }
    if (data != nullptr) XFree(data);
    if (pairs.empty() || (type != l.atoms.atom_pair && type != XA_ATOM)) return false;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        const Atom pair_target   = static_cast<Atom>(pairs[i]);
        const Atom pair_property = static_cast<Atom>(pairs[i + 1]);
        if (pair_property == None || !put_target(l, requestor, pair_property, pair_target, true)) {
            pairs[i + 1] = None;
        }
    }
    put_longs(l, requestor, property, type, pairs);
    return true;
}

// Puts the target's value into the requestor's property; false for a target not offered.
bool put_target(selection_link& l, Window requestor, Atom property, Atom target,
                bool inside_multiple) {
    switch (answer_for(l.atoms, target, l.has_latin1, inside_multiple)) {
    case target_answer::refused:
        return false;
    case target_answer::target_list: {
        const std::vector<uint64_t> offered = offered_targets(l.atoms, l.has_latin1);
        put_longs(l, requestor, property, XA_ATOM,
                  std::vector<long>(offered.begin(), offered.end()));
        return true;
    }
    case target_answer::time_stamp:
        put_longs(l, requestor, property, XA_INTEGER, {static_cast<long>(l.owned_since)});
        return true;
    case target_answer::latin1_text:
        return put_text(l, requestor, property, XA_STRING, l.latin1);
    case target_answer::utf8_text:
        return put_text(l, requestor, property, l.atoms.utf8, l.text);
    case target_answer::several:
        return put_several(l, requestor, property);
    }
    return false;
}

void answer(selection_link& l, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type      = SelectionNotify;
    reply.display   = l.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target    = request.target;
    reply.time      = request.time;
    reply.property  = None;
    // Clients of old name no property: the target's name is used.
    const Atom property = request.property != None ? request.property : request.target;
    const bool owned    = (request.selection == XA_PRIMARY && l.own_primary) ||
                       (request.selection == l.clipboard && l.own_clipboard);
    // A request stamped before the window took the selection is not for this text.
    const bool in_time =
        request.time == CurrentTime || server_time_not_before(static_cast<uint32_t>(request.time),
                                                              static_cast<uint32_t>(l.owned_since));
    // A requestor may go away before its answer (an interrupted paste, a clipboard manager
    // ending): its window and the property names it gave are then no more.
    x_error_trap trap;
    platform_arm_x_error_trap(trap, l.display);
    if (owned && in_time && put_target(l, request.requestor, property, request.target, false)) {
        reply.property = property;
    }
    XSendEvent(l.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    platform_disarm_x_error_trap(trap);
}

void on_selection_clear(selection_link& l, const XSelectionClearEvent& clear) {
    bool* owned = clear.selection == XA_PRIMARY    ? &l.own_primary
                  : clear.selection == l.clipboard ? &l.own_clipboard
                                                   : nullptr;
    if (clear.window != l.window || owned == nullptr || !*owned) return;
    if (selection_clear_is_stale(static_cast<uint32_t>(clear.time),
                                 static_cast<uint32_t>(l.owned_since)) ||
        XGetSelectionOwner(l.display, clear.selection) == l.window) {
        return;
    }
    *owned = false;
    if (!l.own_primary && !l.own_clipboard) l.text.clear();
}

// ---- The requestor's side.

// Ends the paste being fetched, if any.
void end_fetch(selection_link& l) {
    if (l.fetch.window != 0) XDestroyWindow(l.display, l.fetch.window);
    l.fetch = {};
}

void ask(selection_link& l) {
    XConvertSelection(l.display, l.fetch.selection, l.fetch.transfer.asked, l.paste_property,
                      l.fetch.window, CurrentTime);
}

// A new paste in place of the one being fetched or fed.
void begin_paste(selection_link& l, uint32_t presses_at_click) {
    end_fetch(l);
    paste_feed_start(l.feed, {}, presses_at_click);
    Atom selection = XA_PRIMARY;
    if (XGetSelectionOwner(l.display, XA_PRIMARY) == None) {
        if (XGetSelectionOwner(l.display, l.clipboard) == None) return; // nothing to paste
        selection = l.clipboard;
    }
    paste_fetch& f = l.fetch;
    f.window =
        XCreateSimpleWindow(l.display, DefaultRootWindow(l.display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(l.display, f.window, PropertyChangeMask);
    f.selection   = selection;
    f.presses     = presses_at_click;
    f.deadline_ns = platform_monotonic_ns() + paste_transfer_limit_ns;
    if (transfer_begin(f.transfer, l.atoms) == transfer_step::ask) ask(l);
}

void act_on(selection_link& l, transfer_step step) {
    paste_fetch& f = l.fetch;
    switch (step) {
    case transfer_step::ask:
        ask(l);
        break;
    case transfer_step::read_more:
        break;
    case transfer_step::done: {
        const std::string& kept = f.transfer.kept;
        const std::u32string text =
            f.transfer.asked == l.atoms.latin1 ? text_from_latin1(kept) : text_from_utf8(kept);
        paste_feed_start(l.feed, paste_keys(text), f.presses);
        end_fetch(l);
        break;
    }
    case transfer_step::give_up:
        end_fetch(l);
        break;
    }
}

// Reads the paste property's type, size and first bytes (as many as the transfer keeps) and
// deletes it, which in an incremental transfer asks for the next part.
property_value read_paste_property(selection_link& l) {
    paste_fetch& f      = l.fetch;
    const size_t room   = transfer_room(f.transfer);
    Atom type           = None;
    int format          = 0;
    unsigned long items = 0, after = 0;
    unsigned char* bytes = nullptr;
    property_value value;
    f.part.clear();
    if (XGetWindowProperty(l.display, f.window, l.paste_property, 0,
                           static_cast<long>((room + 3) / 4), False, AnyPropertyType, &type,
                           &format, &items, &after, &bytes) == Success) {
        value.type   = type;
        value.format = format;
        value.size   = items * static_cast<unsigned long>(format / 8) + after;
        if (bytes != nullptr && format == 8)
            f.part.assign(reinterpret_cast<const char*>(bytes), items);
    }
    if (bytes != nullptr) XFree(bytes);
    XDeleteProperty(l.display, f.window, l.paste_property);
    value.bytes = f.part;
    return value;
}

// ---- The end's hand-over.

void finish_hand_over() {
    clipboard.hand_over.store(hand_over_finished);
    platform_wake_waiters(clipboard.hand_over);
}

// Asks the clipboard manager, when one runs, to take the text of CLIPBOARD; its requests for
// the targets are answered as anyone's, and its SelectionNotify finishes the hand-over.
void begin_hand_over(selection_link& l) {
    l.hand_over_begun    = true;
    const Window manager = XGetSelectionOwner(l.display, l.atoms.clipboard_manager);
    if (!hand_over_wanted(l.own_clipboard, manager)) {
        finish_hand_over();
        return;
    }
    const std::vector<uint64_t> kept = save_targets(l.atoms, l.has_latin1);
    put_longs(l, l.window, l.save_property, XA_ATOM, std::vector<long>(kept.begin(), kept.end()));
    XConvertSelection(l.display, l.atoms.clipboard_manager, l.atoms.save_targets, l.save_property,
                      l.window, server_time(l));
}

void handle(selection_link& l, const XEvent& event) {
    paste_fetch& f = l.fetch;
    switch (event.type) {
    case SelectionRequest:
        answer(l, event.xselectionrequest);
        break;
    case SelectionClear:
        on_selection_clear(l, event.xselectionclear);
        break;
    case SelectionNotify:
        if (l.hand_over_begun &&
            hand_over_answered(l.atoms, l.window,
                               {event.xselection.requestor, event.xselection.selection,
                                event.xselection.target})) {
            finish_hand_over();
        } else if (f.window != 0 && event.xselection.requestor == f.window &&
                   event.xselection.selection == f.selection &&
                   event.xselection.target == f.transfer.asked) {
            const bool refused         = event.xselection.property == None;
            const property_value value = refused ? property_value{} : read_paste_property(l);
            act_on(l, transfer_answered(f.transfer, l.atoms, refused, value));
        }
        break;
    case PropertyNotify:
        if (f.window != 0 && event.xproperty.window == f.window &&
            event.xproperty.atom == l.paste_property && event.xproperty.state == PropertyNewValue &&
            f.transfer.stage == transfer_stage::in_parts) {
            act_on(l, transfer_part(f.transfer, read_paste_property(l)));
        }
        break;
    default:
        break;
    }
}

void take_requests(selection_link& l) {
    std::string offer;
    bool offered = false, pasted = false;
    uint32_t presses = 0;
    {
        std::lock_guard<std::mutex> guard(clipboard.requests.lock);
        selection_requests& r = clipboard.requests;
        offered               = r.offer_waiting;
        r.offer_waiting       = false;
        offer.swap(r.offer);
        pasted          = r.paste_waiting;
        presses         = r.paste_presses;
        r.paste_waiting = false;
    }
    if (offered) take_ownership(l, offer);
    if (pasted) begin_paste(l, presses);
}

bool open_link(selection_link& l) {
    l.display = XOpenDisplay(clipboard.display_name.c_str());
    if (l.display == nullptr) return false;
    platform_watch_x_connection(l.display);
    l.window =
        XCreateSimpleWindow(l.display, DefaultRootWindow(l.display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(l.display, l.window, PropertyChangeMask);
    const char* names[] = {
        "CLIPBOARD", "UTF8_STRING", "TARGETS",   "TIMESTAMP",        "TEXT",
        "INCR",      "MULTIPLE",    "ATOM_PAIR", "VORLIX_SELECTION", "VORLIX_TIME"};
    constexpr int count = sizeof names / sizeof names[0];
    Atom atoms[count]   = {};
    XInternAtoms(l.display, const_cast<char**>(names), count, False, atoms);
    l.clipboard      = atoms[0];
    l.atoms          = {.targets   = atoms[2],
                        .timestamp = atoms[3],
                        .multiple  = atoms[6],
                        .utf8      = atoms[1],
                        .text      = atoms[4],
                        .latin1    = XA_STRING,
                        .incr      = atoms[5],
                        .atom_pair = atoms[7],
                        .atom      = XA_ATOM};
    l.paste_property = atoms[8];
    l.time_property  = atoms[9];

    // The end's hand-over to a clipboard manager.
    const char* hand_over_names[] = {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "VORLIX_SAVE_TARGETS"};
    Atom hand_over_atoms[3]       = {};
    XInternAtoms(l.display, const_cast<char**>(hand_over_names), 3, False, hand_over_atoms);
    l.atoms.clipboard_manager = hand_over_atoms[0];
    l.atoms.save_targets      = hand_over_atoms[1];
    l.save_property           = hand_over_atoms[2];
    return true;
}

// Says once why copy and paste do nothing from now on: what the selection thread could not get.
void copy_and_paste_off(std::string why, limit_kind short_of) {
    clipboard.unavailable.store(true);
    const std::string note = platform_limit_note(short_of);
    if (!note.empty()) why += " (" + note + ")";
    platform_write_vorlix_line("copy and paste are off: " + why);
}

// The same after something could not be opened: for want of a descriptor, or for why.
void copy_and_paste_off_after_failed_open(const std::string& why) {
    if (platform_out_of_descriptors()) {
        copy_and_paste_off("no file descriptor is left for them", limit_kind::descriptors);
    } else {
        copy_and_paste_off(why, limit_kind::descriptors);
    }
}

void selection_thread_main() {
    platform_set_thread_name("vorlix-select");
    selection_link& l = clipboard.link;
    if (!open_link(l)) {
        copy_and_paste_off_after_failed_open("cannot open a connection to the X display " +
                                             clipboard.display_name);
        return;
    }
    clipboard.serving.store(true, std::memory_order_release);
    for (;;) {
        while (XPending(l.display) > 0) {
            XEvent event;
            XNextEvent(l.display, &event);
            handle(l, event);
        }
        take_requests(l);
        // After the requests: a copy the window asked for before the end is handed over.
        if (!l.hand_over_begun && clipboard.hand_over.load() == hand_over_asked) {
            begin_hand_over(l);
        }
        // A key the user pressed since the click, or an owner too slow, ends the fetch.
        const int64_t now = platform_monotonic_ns();
        if (l.fetch.window != 0 &&
            (now >= l.fetch.deadline_ns || key_presses_so_far() != l.fetch.presses)) {
            end_fetch(l);
        }
        // While keys wait, the typed-key buffer's room notice wakes the thread.
        paste_feed_step(l.feed);
        int timeout_ms = -1;
        if (l.fetch.window != 0) {
            timeout_ms = static_cast<int>((l.fetch.deadline_ns - now) / 1'000'000) + 1;
        }
        XFlush(l.display);
        if (XPending(l.display) > 0) continue; // read while the calls above waited for replies
        pollfd watched[2] = {{ConnectionNumber(l.display), POLLIN, 0},
                             {clipboard.wake_fd, POLLIN, 0}};
        poll(watched, 2, timeout_ms);
        if (watched[1].revents & POLLIN) {
            uint64_t count = 0;
            ssize_t got    = read(clipboard.wake_fd, &count, sizeof count);
            (void)got;
        }
    }
}

// ---- The window thread's side.

// Also the typed-key buffer's room notice, called by the program thread.
void wake_selection_thread() {
    const uint64_t one = 1;
    ssize_t put        = write(clipboard.wake_fd, &one, sizeof one);
    (void)put;
}

// Starts the selection thread on the first request; false when there is none.
bool selection_thread_ready() {
    if (clipboard.unavailable.load()) return false;
    if (clipboard.thread_started) return true;
    clipboard.thread_started = true;
    Display* display         = glXGetCurrentDisplay();
    clipboard.display_name   = display != nullptr ? DisplayString(display) : "";
    clipboard.wake_fd        = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (clipboard.wake_fd < 0) {
        copy_and_paste_off_after_failed_open(std::string("cannot make their wake-up: ") +
                                             std::strerror(errno));
        return false;
    }
    bios_key_buffer_set_room_notice(wake_selection_thread);
    if (!platform_start_thread(selection_thread_main)) {
        copy_and_paste_off(std::string("cannot start their thread: ") + std::strerror(errno),
                           limit_kind::threads);
        return false;
    }
    return true;
}

} // namespace

void clipboard_hand_over() {
    if (!clipboard.serving.load(std::memory_order_acquire)) return;
    const int64_t asked = platform_monotonic_ns();
    clipboard.hand_over.store(hand_over_asked);
    wake_selection_thread();
    while (clipboard.hand_over.load() == hand_over_asked &&
           !hand_over_is_over(asked, platform_monotonic_ns())) {
        platform_wait_while_equal_until(clipboard.hand_over, hand_over_asked,
                                        hand_over_deadline_ns(asked));
    }
}

void clipboard_offer(std::string text) {
    if (!selection_thread_ready()) return;
    {
        std::lock_guard<std::mutex> guard(clipboard.requests.lock);
        clipboard.requests.offer         = std::move(text);
        clipboard.requests.offer_waiting = true;
    }
    wake_selection_thread();
}

void clipboard_paste() {
    paste_ends_pause();
    if (!selection_thread_ready()) return;
    {
        std::lock_guard<std::mutex> guard(clipboard.requests.lock);
        clipboard.requests.paste_waiting = true;
        clipboard.requests.paste_presses = key_presses_so_far();
    }
    wake_selection_thread();
}

} // namespace vorlix
