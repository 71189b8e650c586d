// Copy and paste through the X selections, as an X terminal does it.
//
// The window thread hands the text of a finished selection, or a middle click's paste, to the
// selection thread. That thread has a connection and an invisible window of its own: the window
// owns PRIMARY and CLIPBOARD while they hold the copied text and answers every request for them
// at once, whatever the program thread does; it asks the owner of PRIMARY (or of CLIPBOARD when
// PRIMARY has none) for a paste and feeds the text into the typed-key buffer as the program
// takes keys. The thread starts with the first copy or paste and lasts until the process ends,
// which drops a paste still running.
#include "x11/window_system.h"

#include <X11/Xatom.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

#include "input/paste.h"
#include "input/selection.h"
#include "platform/platform.h"
#include "platform/x_server.h"

namespace vorlix {

namespace {

// What the window thread asks of the selection thread.
struct selection_requests {
    std::mutex lock;            // guards the fields below (window thread, selection thread)
    bool offer_waiting = false; // offer holds a new text to own the selections with
    std::string offer;          // UTF-8
    int32_t pastes_waiting = 0; // middle clicks not yet taken
};
selection_requests requests;

// Written by the window thread before it starts the selection thread, which only reads them.
int wake_fd = -1;         // eventfd: a request waits (written by the window thread)
std::string display_name; // the window's display
// Set by the selection thread when it has no connection; read by the window thread, which then
// stops asking.
std::atomic<bool> selection_unavailable{false};

// The X error handler: errors on the selection thread's connection come from requestors that
// went away meanwhile and are ignored; others go to the handler that was there before. Both
// written once by the selection thread; read by whichever thread gets an error.
std::atomic<Display*> own_display{nullptr};
std::atomic<XErrorHandler> previous_error_handler{nullptr};

int on_x_error(Display* display, XErrorEvent* error) {
    if (display == own_display.load()) return 0;
    XErrorHandler previous = previous_error_handler.load();
    return previous != nullptr ? previous(display, error) : 0;
}

// ---- The selection thread's state.

enum class transfer_stage { idle, asked_utf8, asked_string, incremental };

constexpr int64_t transfer_patience_ns = 5'000'000'000; // an owner silent this long is given up
constexpr int feed_retry_ms            = 20;            // a full buffer lasts 150 ms at least
constexpr size_t paste_limit_bytes     = size_t{4} << 20;

struct selection_link {
    Display* display = nullptr;
    Window window    = 0; // invisible: never mapped
    Atom clipboard = 0, utf8 = 0, targets = 0, timestamp = 0, text_target = 0, incr = 0;
    Atom paste_property = 0; // where pastes arrive on the window
    Atom time_property  = 0; // appended to for the server's time

    std::string text;   // the text the window owns the selections with, UTF-8
    std::string latin1; // the same in Latin-1, when has_latin1
    bool has_latin1    = false;
    Time owned_since   = 0;
    bool own_primary   = false;
    bool own_clipboard = false;

    transfer_stage stage    = transfer_stage::idle; // the paste being received
    Atom transfer_selection = 0;
    Atom transfer_type      = 0;
    std::string received; // the parts of an incremental transfer so far
    int64_t deadline_ns    = 0;
    int32_t pastes_waiting = 0;
    paste_feed feed;
};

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

// Puts the target's value into the requestor's property; false for a target not offered.
bool put_target(selection_link& l, Window requestor, Atom property, Atom target) {
    auto put_text = [&](Atom type, const std::string& bytes) {
        // A text of 2000 cells is at most about 6 kB, far below the smallest request limit
        // (256 kB), so no incremental transfer is ever needed.
        if (bytes.size() + 64 > static_cast<size_t>(XMaxRequestSize(l.display)) * 4) return false;
        XChangeProperty(l.display, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
        return true;
    };
    if (target == l.targets) {
        const Atom offered[] = {l.targets, l.timestamp, l.utf8, l.text_target, XA_STRING};
        const int count      = l.has_latin1 ? 5 : 4;
        XChangeProperty(l.display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), count);
        return true;
    }
    if (target == l.timestamp) {
        const long since = static_cast<long>(l.owned_since);
        XChangeProperty(l.display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
        return true;
    }
    // TEXT lets the owner choose: STRING where Latin-1 holds the text, else UTF8_STRING.
    if ((target == XA_STRING || target == l.text_target) && l.has_latin1) {
        return put_text(XA_STRING, l.latin1);
    }
    if (target == l.utf8 || target == l.text_target) return put_text(l.utf8, l.text);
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
    // A request stamped before the window took the selection is not for this text (the server
    // time wraps after 49 days, hence the difference).
    const bool in_time = request.time == CurrentTime ||
                         static_cast<uint32_t>(request.time - l.owned_since) < 0x80000000u;
    if (owned && in_time && put_target(l, request.requestor, property, request.target)) {
        reply.property = property;
    }
    XSendEvent(l.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

void lose(selection_link& l, Atom selection) {
    if (selection == XA_PRIMARY) l.own_primary = false;
    if (selection == l.clipboard) l.own_clipboard = false;
    if (!l.own_primary && !l.own_clipboard) l.text.clear();
}

void ask(selection_link& l, Atom target) {
    XDeleteProperty(l.display, l.window, l.paste_property);
    XConvertSelection(l.display, l.transfer_selection, target, l.paste_property, l.window,
                      CurrentTime);
    l.deadline_ns = platform_monotonic_ns() + transfer_patience_ns;
}

void begin_paste(selection_link& l) {
    Atom selection = XA_PRIMARY;
    if (XGetSelectionOwner(l.display, XA_PRIMARY) == None) {
        if (XGetSelectionOwner(l.display, l.clipboard) == None) return; // nothing to paste
        selection = l.clipboard;
    }
    l.transfer_selection = selection;
    l.stage              = transfer_stage::asked_utf8;
    ask(l, l.utf8);
}

// Reads the paste property whole and deletes it (which, in an incremental transfer, asks for
// the next part). False when it holds nothing.
bool read_paste_property(selection_link& l, Atom& type, std::string& data) {
    data.clear();
    type        = None;
    long offset = 0; // in 32-bit units
    for (;;) {
        Atom actual         = None;
        int format          = 0;
        unsigned long items = 0, after = 0;
        unsigned char* bytes = nullptr;
        if (XGetWindowProperty(l.display, l.window, l.paste_property, offset, 1 << 16, False,
                               AnyPropertyType, &actual, &format, &items, &after,
                               &bytes) != Success) {
            break;
        }
        type = actual;
        // Items of format 32 come as longs.
        const size_t size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        if (bytes != nullptr) {
            data.append(reinterpret_cast<const char*>(bytes), items * size);
            XFree(bytes);
        }
        offset += static_cast<long>(items * static_cast<unsigned long>(format / 8) / 4);
        if (after == 0 || items == 0 || data.size() >= paste_limit_bytes) break;
    }
    XDeleteProperty(l.display, l.window, l.paste_property);
    return type != None;
}

void finish_paste(selection_link& l, Atom type, const std::string& data) {
    const std::u32string text = type == XA_STRING ? text_from_latin1(data) : text_from_utf8(data);
    paste_feed_add(l.feed, paste_keys(text));
    l.stage = transfer_stage::idle;
    l.received.clear();
}

void on_selection_notify(selection_link& l, const XSelectionEvent& notice) {
    if (notice.property == None) {
        // No UTF-8 from this owner: Latin-1, then nothing.
        if (l.stage == transfer_stage::asked_utf8) {
            l.stage = transfer_stage::asked_string;
            ask(l, XA_STRING);
        } else {
            l.stage = transfer_stage::idle;
        }
        return;
    }
    Atom type = None;
    std::string data;
    if (!read_paste_property(l, type, data)) {
        l.stage = transfer_stage::idle;
    } else if (type == l.incr) {
        // The owner sends the text in parts, each announced by a new value of the property.
        l.stage = transfer_stage::incremental;
        l.received.clear();
        l.transfer_type = None;
        l.deadline_ns   = platform_monotonic_ns() + transfer_patience_ns;
    } else {
        finish_paste(l, type, data);
    }
}

void on_paste_part(selection_link& l) {
    Atom type = None;
    std::string data;
    read_paste_property(l, type, data);
    if (data.empty()) {
        finish_paste(l, l.transfer_type, l.received);
        return;
    }
    if (l.received.size() < paste_limit_bytes) l.received += data;
    l.transfer_type = type;
    l.deadline_ns   = platform_monotonic_ns() + transfer_patience_ns;
}

void handle(selection_link& l, const XEvent& event) {
    switch (event.type) {
    case SelectionRequest:
        answer(l, event.xselectionrequest);
        break;
    case SelectionClear:
        if (event.xselectionclear.window == l.window) lose(l, event.xselectionclear.selection);
        break;
    case SelectionNotify:
        if (event.xselection.requestor == l.window &&
            (l.stage == transfer_stage::asked_utf8 || l.stage == transfer_stage::asked_string) &&
            event.xselection.selection == l.transfer_selection) {
            on_selection_notify(l, event.xselection);
        }
        break;
    case PropertyNotify:
        if (l.stage == transfer_stage::incremental && event.xproperty.window == l.window &&
            event.xproperty.atom == l.paste_property && event.xproperty.state == PropertyNewValue) {
            on_paste_part(l);
        }
        break;
    default:
        break;
    }
}

void take_requests(selection_link& l) {
    std::string offer;
    bool offered = false;
    {
        std::lock_guard<std::mutex> guard(requests.lock);
        offered                = requests.offer_waiting;
        requests.offer_waiting = false;
        offer.swap(requests.offer);
        l.pastes_waiting += requests.pastes_waiting;
        requests.pastes_waiting = 0;
    }
    if (offered) take_ownership(l, offer);
}

bool open_link(selection_link& l) {
    l.display = XOpenDisplay(display_name.c_str());
    if (l.display == nullptr) return false;
    platform_watch_x_connection(l.display);
    own_display.store(l.display);
    previous_error_handler.store(XSetErrorHandler(on_x_error));
    l.window =
        XCreateSimpleWindow(l.display, DefaultRootWindow(l.display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(l.display, l.window, PropertyChangeMask);
    const char* names[] = {"CLIPBOARD", "UTF8_STRING", "TARGETS",          "TIMESTAMP",
                           "TEXT",      "INCR",        "VORLIX_SELECTION", "VORLIX_TIME"};
    Atom atoms[8]       = {};
    XInternAtoms(l.display, const_cast<char**>(names), 8, False, atoms);
    l.clipboard      = atoms[0];
    l.utf8           = atoms[1];
    l.targets        = atoms[2];
    l.timestamp      = atoms[3];
    l.text_target    = atoms[4];
    l.incr           = atoms[5];
    l.paste_property = atoms[6];
    l.time_property  = atoms[7];
    return true;
}

void selection_thread_main() {
    platform_set_thread_name("vorlix-select");
    static selection_link l;
    if (!open_link(l)) {
        selection_unavailable.store(true);
        return;
    }
    for (;;) {
        while (XPending(l.display) > 0) {
            XEvent event;
            XNextEvent(l.display, &event);
            handle(l, event);
        }
        take_requests(l);
        while (l.stage == transfer_stage::idle && l.pastes_waiting > 0) {
            l.pastes_waiting--;
            begin_paste(l);
        }
        const int64_t now = platform_monotonic_ns();
        if (l.stage != transfer_stage::idle && now >= l.deadline_ns) {
            l.stage = transfer_stage::idle; // the owner went silent: the paste is given up
            l.received.clear();
            continue;
        }
        int timeout_ms = paste_feed_step(l.feed) ? feed_retry_ms : -1;
        if (l.stage != transfer_stage::idle) {
            const int until = static_cast<int>((l.deadline_ns - now) / 1'000'000) + 1;
            timeout_ms      = timeout_ms < 0 ? until : std::min(timeout_ms, until);
        }
        XFlush(l.display);
        if (XPending(l.display) > 0) continue; // read while the calls above waited for replies
        pollfd watched[2] = {{ConnectionNumber(l.display), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        poll(watched, 2, timeout_ms);
        if (watched[1].revents & POLLIN) {
            uint64_t count = 0;
            ssize_t got    = read(wake_fd, &count, sizeof count);
            (void)got;
        }
    }
}

// ---- The window thread's side.

bool thread_started = false; // the selection thread was started (or failed to start)

// Starts the selection thread on the first request; false when there is none.
bool selection_thread_ready() {
    if (selection_unavailable.load()) return false;
    if (thread_started) return true;
    thread_started   = true;
    Display* display = glXGetCurrentDisplay();
    display_name     = display != nullptr ? DisplayString(display) : "";
    wake_fd          = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0 || !platform_start_thread(selection_thread_main)) {
        selection_unavailable.store(true);
        return false;
    }
    return true;
}

void wake_selection_thread() {
    const uint64_t one = 1;
    ssize_t put        = write(wake_fd, &one, sizeof one);
    (void)put;
}

} // namespace

void clipboard_offer(std::string text) {
    if (!selection_thread_ready()) return;
    {
        std::lock_guard<std::mutex> guard(requests.lock);
        requests.offer         = std::move(text);
        requests.offer_waiting = true;
    }
    wake_selection_thread();
}

void clipboard_paste() {
    if (!selection_thread_ready()) return;
    {
        std::lock_guard<std::mutex> guard(requests.lock);
        requests.pastes_waiting++;
    }
    wake_selection_thread();
}

} // namespace vorlix
