/*
 * Plays a small window manager in a process of its own and lets the test follow it through its
 * output. The manager claims the root window's redirection, then handles X events until SIGTERM
 * sets a flag, hands its windows back and exits. The functions at the end run on the test's side:
 * they start the process and search the text it has written so far. Those lines are the only
 * channel between the two sides here, so a change to their wording has to be made on both.
 */
#include "support/fake_window_manager.h"

#include "support/vorlix_e2e.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <poll.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace vorlix {

namespace {

// The handler does nothing but set this flag; the event loop looks at it between events and does
// the real work of ending.
volatile sig_atomic_t ending = 0; // SIGTERM came
void on_terminate(int) {
    ending = 1;
}

// Both the writer of the "map" lines and their reader use this, so the IDs match as text: 31
// becomes "0x1f" on either side.
std::string hex_id(unsigned long window) {
    std::ostringstream text;
    text << "0x" << std::hex << window;
    return text.str();
}

bool redirect_refused = false; // another client redirects the root window already
// Xlib's default handler would end the process at the first error; this one records the one
// refusal that matters and lets the manager go on.
int note_errors(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) redirect_refused = true;
    return 0; // windows go away under a manager all the time
}

// The application's window sits inside a frame the manager creates. The normal size is taken when
// the window is first managed, and later configure requests leave it as it was.
struct client {
    Window window;
    Window frame;
    int normal_width; // the size before full screen
    int normal_height;
};

struct manager {
    Display* d       = nullptr;
    Window root      = 0;
    int screen_width = 0, screen_height = 0;
    Atom wm_state = 0, net_wm_state = 0, fullscreen = 0;
    std::vector<client> clients;
    std::deque<XEvent> backlog; // events read ahead while a map request was looked at

    // The pointer goes into the vector, so it holds only until a client is added or erased.
    client* find(Window w) {
        for (client& c : clients)
            if (c.window == w) return &c;
        return nullptr;
    }

    // Reads at most 32 atoms of the property. A window without the property, or one that is gone,
    // counts as not full screen.
    bool wants_full_screen(Window w) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool full           = false;
        if (XGetWindowProperty(d, w, net_wm_state, 0, 32, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && format == 32) {
            // Xlib hands out format 32 data as an array of C longs, even where a long has 64 bits,
            // so the items must not be read as 32-bit integers.
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) full = full || atoms[i] == fullscreen;
        }
        if (data) XFree(data);
        return full;
    }

    // The property is rewritten along with the size because wants_full_screen reads the current
    // state back from it. Going full screen replaces the whole list with one atom, and leaving it
    // deletes the property, so other states listed there are lost.
    void set_full_screen(client& c, bool full) {
        if (full) {
            XMoveResizeWindow(d, c.frame, 0, 0, screen_width, screen_height);
            XResizeWindow(d, c.window, screen_width, screen_height);
            const unsigned long state = fullscreen;
            XChangeProperty(d, c.window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&state), 1);
        } else {
            XResizeWindow(d, c.frame, c.normal_width, c.normal_height);
            XResizeWindow(d, c.window, c.normal_width, c.normal_height);
            XDeleteProperty(d, c.window, net_wm_state);
        }
    }

    // The properties the window had when it asked to be mapped: those it has now, less those
    // it changed since (their notices come after the request).
    void report(Window w) {
        // The round trip brings in everything the server has sent so far. Those events go to the
        // backlog, which the main loop empties first, so none is lost and their order holds.
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            backlog.push_back(e);
        }
        // The event being handled has already left the backlog, so whatever is in it came after
        // the map request. A property set before the request and again after it is left out too.
        std::set<Atom> changed_since;
        for (const XEvent& e : backlog)
            if (e.type == PropertyNotify && e.xproperty.window == w)
                changed_since.insert(e.xproperty.atom);
        // A window without properties gives a line with only its ID.
        int count        = 0;
        Atom* names      = XListProperties(d, w, &count);
        std::string line = "map " + hex_id(w);
        for (int i = 0; i < count; ++i) {
            if (changed_since.count(names[i]) != 0) continue;
            char* name = XGetAtomName(d, names[i]);
            line += std::string(" ") + (name ? name : "?");
            if (name) XFree(name);
        }
        if (names) XFree(names);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    // The report has to come first, since the manager itself adds WM_STATE further down. If the
    // window has gone by then, its line is still written but no client is kept.
    void manage(Window w) {
        report(w);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, w, &a)) return;
        client c{w, 0, a.width, a.height};
        c.frame = XCreateSimpleWindow(d, root, 0, 0, a.width, a.height, 0, 0, 0);
        XSelectInput(d, c.frame, SubstructureRedirectMask | SubstructureNotifyMask);
        // Should the manager's connection end early, the server puts windows in the save set back
        // on the root instead of destroying them with their frames.
        XAddToSaveSet(d, w);
        XReparentWindow(d, w, c.frame, 0, 0);
        const long state[2] = {NormalState, None};
        XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        clients.push_back(c);
        if (wants_full_screen(w)) set_full_screen(clients.back(), true);
        // The window is mapped inside its unmapped frame first, so both appear together when the
        // frame is mapped.
        XMapWindow(d, w);
        XMapWindow(d, c.frame);
    }

    void configure(const XConfigureRequestEvent& r) {
        // The server fills in the current size for whatever the request did not name, so width and
        // height can be used without a look at value_mask.
        if (client* c = find(r.window)) {
            // Sizes only: the frame stays where it is.
            XResizeWindow(d, c->frame, r.width, r.height);
            XResizeWindow(d, c->window, r.width, r.height);
            return;
        }
        // A window that is not managed gets what it asked for; value_mask tells the server which
        // of these fields count.
        XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &changes);
    }

    void message(const XClientMessageEvent& m) {
        client* c = find(m.window);
        if (c == nullptr || m.message_type != net_wm_state) return;
        if (static_cast<Atom>(m.data.l[1]) != fullscreen &&
            static_cast<Atom>(m.data.l[2]) != fullscreen)
            return;
        const bool now = wants_full_screen(c->window);
        // The first item is the action: 0 removes, 1 adds and 2 toggles. A toggle on a window that
        // is full screen already has now true, so it goes back to its normal size.
        set_full_screen(*c, m.data.l[0] == 1 || (m.data.l[0] == 2 && !now));
    }

    // PropertyNotify has no case here; it matters only while it waits in the backlog, where report
    // looks for it.
    void handle(const XEvent& e) {
        switch (e.type) {
        case CreateNotify:
            // Every later change of its properties is noticed, to tell what came after its map.
            if (e.xcreatewindow.parent == root && !e.xcreatewindow.override_redirect)
                XSelectInput(d, e.xcreatewindow.window, PropertyChangeMask);
            break;
        case MapRequest:
            if (find(e.xmaprequest.window) == nullptr) manage(e.xmaprequest.window);
            break;
        case ConfigureRequest:
            configure(e.xconfigurerequest);
            break;
        case ClientMessage:
            message(e.xclient);
            break;
        case DestroyNotify:
            for (auto it = clients.begin(); it != clients.end(); ++it) {
                if (it->window != e.xdestroywindow.window) continue;
                XDestroyWindow(d, it->frame);
                clients.erase(it);
                break;
            }
            break;
        }
    }

    // As a manager that ends does: each window at its size before full screen, back on the root.
    void release_all() {
        // Each window leaves its frame before the frame is destroyed, because destroying a frame
        // destroys the windows still inside it.
        for (client& c : clients) {
            XResizeWindow(d, c.window, c.normal_width, c.normal_height);
            XReparentWindow(d, c.window, root, 0, 0);
            XRemoveFromSaveSet(d, c.window);
            XDestroyWindow(d, c.frame);
        }
        clients.clear();
        // Makes sure the server has carried all of this out before "released" is written.
        XSync(d, False);
    }
};

} // namespace

void run_fake_window_manager(int linger_ms) {
    // Set before anything else, so an early SIGTERM leads to the orderly end below rather than
    // killing the process.
    struct sigaction terminate {};
    terminate.sa_handler = on_terminate;
    sigaction(SIGTERM, &terminate, nullptr);
    manager m;
    m.d = XOpenDisplay(nullptr);
    if (m.d == nullptr) {
        std::printf("no display\n");
        std::fflush(stdout);
        // _exit does not flush stdio, so each line is flushed as soon as it is printed.
        _exit(1);
    }
    XSetErrorHandler(note_errors);
    m.root          = DefaultRootWindow(m.d);
    m.screen_width  = DisplayWidth(m.d, DefaultScreen(m.d));
    m.screen_height = DisplayHeight(m.d, DefaultScreen(m.d));
    m.wm_state      = XInternAtom(m.d, "WM_STATE", False);
    m.net_wm_state  = XInternAtom(m.d, "_NET_WM_STATE", False);
    m.fullscreen    = XInternAtom(m.d, "_NET_WM_STATE_FULLSCREEN", False);
    XSelectInput(m.d, m.root, SubstructureRedirectMask | SubstructureNotifyMask);
    // The selection above is only queued until now. The round trip makes a refusal reach
    // note_errors before the flag is tested.
    XSync(m.d, False);
    if (redirect_refused) {
        std::printf("another window manager runs\n");
        std::fflush(stdout);
        _exit(1);
    }
    const Window check    = XCreateSimpleWindow(m.d, m.root, -100, -100, 1, 1, 0, 0, 0);
    const Atom check_atom = XInternAtom(m.d, "_NET_SUPPORTING_WM_CHECK", False);
    // The root names the check window and the check window names itself, which lets clients tell a
    // live manager from a property left behind.
    for (Window w : {check, m.root}) {
        XChangeProperty(m.d, w, check_atom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    }
    XSetSelectionOwner(m.d, XInternAtom(m.d, "WM_S0", False), check, CurrentTime);
    XSync(m.d, False);
    std::printf("ready\n");
    std::fflush(stdout);

    while (!ending) {
        // XPending comes before the poll because events may already sit in Xlib's own queue, where
        // the socket shows nothing. The 20 ms limit lets a SIGTERM be noticed when no events come.
        if (m.backlog.empty() && XPending(m.d) == 0) {
            pollfd p{ConnectionNumber(m.d), POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        XEvent e;
        if (!m.backlog.empty()) {
            e = m.backlog.front();
            m.backlog.pop_front();
        } else {
            XNextEvent(m.d, &e);
        }
        m.handle(e);
    }
    m.release_all();
    std::printf("released\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
    // The server takes the redirection back with the connection.
    _exit(0);
}

// On failure the message takes in the manager's own output, such as "no display".
pid_t start_fake_window_manager(x_session& x, int linger_ms, std::string& failure) {
    const pid_t manager = x.start_function([linger_ms] { run_fake_window_manager(linger_ms); });
    if (manager > 0 &&
        x_session::wait_until([&] { return fake_manager_said(x, manager, "ready"); }, patience_ms))
        return manager;
    failure = "the fake window manager did not start: " + x.output(manager);
    return -1;
}

// Compares whole lines and reads the output from its start each time, so it can be called
// repeatedly while waiting.
bool fake_manager_said(const x_session& x, pid_t manager, const std::string& line) {
    std::istringstream lines(x.output(manager));
    for (std::string said; std::getline(lines, said);)
        if (said == line) return true;
    return false;
}

// The first line for the window wins: "map 0x1f WM_NAME WM_CLASS" gives WM_NAME and WM_CLASS. A
// window that had no properties also gives an empty list.
std::vector<std::string> properties_at_map_request(const x_session& x, pid_t manager,
                                                   unsigned long window) {
    const std::string start = "map " + hex_id(window);
    std::istringstream lines(x.output(manager));
    for (std::string said; std::getline(lines, said);) {
        std::istringstream words(said);
        std::string map, id;
        words >> map >> id;
        if (map + " " + id != start) continue;
        std::vector<std::string> names;
        for (std::string name; words >> name;) names.push_back(name);
        return names;
    }
    return {};
}

} // namespace vorlix
