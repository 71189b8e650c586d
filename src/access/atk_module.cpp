// The accessibility module, vorlix-access.so: the accessible objects of the program window (or
// of a box), in ATK, given to the desktop's accessibility bus by ATK's AT-SPI2 bridge. The
// program loads it only when a screen reader is active, so that no run without one loads ATK,
// GLib or libdbus. Everything here runs on the accessibility thread: it owns every ATK object
// and iterates GLib's default main context, which the bridge uses and nobody else in the
// process touches; the other threads' news arrives on the host's wake-up descriptor.
#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "access/access_module.h"

namespace vorlix {

namespace {

enum class node_kind { application, frame, terminal, label, button };

// An accessible object: ATK's object with what this module keeps of it.
struct node_data {
    node_kind kind;
    std::vector<AtkObject*> children;
    uint64_t states = 0; // bit n: AtkStateType n
};
struct vorlix_node {
    AtkObject atk;
    node_data* data;
};

// The module's objects and what it last told the bus.
struct module_state {
    const access_host* host = nullptr;
    AtkObject* root         = nullptr; // the application
    AtkObject* frame        = nullptr; // the window, or the box
    AtkObject* terminal     = nullptr; // the text screen (the program only)
    AtkObject* focus        = nullptr; // the object with the keyboard focus in the frame
    int32_t told_caret      = -1;      // the caret offset the last caret move said
    struct listener {
        guint id;
        AtkKeySnoopFunc function;
        gpointer data;
    };
    std::vector<listener> key_listeners;
    guint next_listener_id = 1;
    guint announce_source  = 0; // a focus announcement waiting, 0 = none
};
module_state module;

node_data* data_of(AtkObject* object) {
    return reinterpret_cast<vorlix_node*>(object)->data;
}
bool has_state(AtkObject* object, AtkStateType state) {
    return (data_of(object)->states >> state) & 1;
}
void set_state(AtkObject* object, AtkStateType state, bool on) {
    uint64_t& states = data_of(object)->states;
    states           = on ? states | (uint64_t{1} << state) : states & ~(uint64_t{1} << state);
}
// Sets a state and tells the bus, when it changes or when told to say it again.
void change_state(AtkObject* object, AtkStateType state, bool on, bool even_unchanged = false) {
    if (has_state(object, state) == on && !even_unchanged) return;
    set_state(object, state, on);
    atk_object_notify_state_change(object, state, on);
}

// --- the plain object: children, states, index in the parent

gint node_n_children(AtkObject* object) {
    return static_cast<gint>(data_of(object)->children.size());
}
AtkObject* node_ref_child(AtkObject* object, gint i) {
    const std::vector<AtkObject*>& children = data_of(object)->children;
    if (i < 0 || static_cast<size_t>(i) >= children.size()) return nullptr;
    return ATK_OBJECT(g_object_ref(children[static_cast<size_t>(i)]));
}
gint node_index_in_parent(AtkObject* object) {
    AtkObject* parent = atk_object_get_parent(object);
    if (parent == nullptr) return -1;
    const std::vector<AtkObject*>& siblings = data_of(parent)->children;
    for (size_t i = 0; i < siblings.size(); i++)
        if (siblings[i] == object) return static_cast<gint>(i);
    return -1;
}
AtkStateSet* node_ref_state_set(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    for (int s = 0; s < 64; s++)
        if (has_state(object, static_cast<AtkStateType>(s))) {
            atk_state_set_add_state(set, static_cast<AtkStateType>(s));
        }
    return set;
}
void node_class_init(gpointer klass, gpointer) {
    AtkObjectClass* atk      = ATK_OBJECT_CLASS(klass);
    atk->get_n_children      = node_n_children;
    atk->ref_child           = node_ref_child;
    atk->get_index_in_parent = node_index_in_parent;
    atk->ref_state_set       = node_ref_state_set;
}

// --- where the frame and the terminal are

pixel_box box_of(AtkObject* object, AtkCoordType coords) {
    const access_host* host = module.host;
    if (host->box != nullptr) return {};
    const bool on_screen = coords == ATK_XY_SCREEN;
    if (object == module.terminal) {
        pixel_box box = host->terminal_box(on_screen);
        // In its parent, the frame, the terminal lies as in the window.
        return box;
    }
    if (coords == ATK_XY_SCREEN) return host->window_box(true);
    return host->window_box(false); // the frame is the window: at 0, 0 of itself
}
void component_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                       AtkCoordType coords) {
    const pixel_box box = box_of(ATK_OBJECT(component), coords);
    *x                  = box.x;
    *y                  = box.y;
    *width              = box.width;
    *height             = box.height;
}
void component_init(gpointer iface, gpointer) {
    static_cast<AtkComponentIface*>(iface)->get_extents = component_extents;
}
void window_init(gpointer, gpointer) {}

// --- the terminal's text

void emit_change(const text_change& change);

// The newest shown page, with its change told first, so that an answer and the events agree.
const page_text& newest_text() {
    text_change change;
    if (module.host->refresh(change)) emit_change(change);
    const page_text& t = module.host->text();
    if (t.caret != module.told_caret) {
        module.told_caret = t.caret;
        g_signal_emit_by_name(module.terminal, "text-caret-moved", t.caret);
    }
    return t;
}

gchar* utf8_of(const std::u32string& text, int32_t start, int32_t end) {
    const int32_t n = static_cast<int32_t>(text.size());
    if (end < 0 || end > n) end = n;
    start       = std::clamp(start, 0, end);
    gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text.data() + start),
                                 end - start, nullptr, nullptr, nullptr);
    return utf8 != nullptr ? utf8 : g_strdup("");
}

gchar* text_get_text(AtkText*, gint start, gint end) {
    return utf8_of(newest_text().text, start, end);
}

gchar* text_in_unit(gint offset, text_boundary boundary, unit_side side, gint* start, gint* end) {
    const page_text& t = newest_text();
    const text_range r = module.host->unit(offset, boundary, side);
    *start             = r.start;
    *end               = r.end;
    return utf8_of(t.text, r.start, r.end);
}
gchar* text_after(AtkText*, gint offset, AtkTextBoundary b, gint* start, gint* end) {
    return text_in_unit(offset, static_cast<text_boundary>(b), unit_side::after, start, end);
}
gchar* text_at(AtkText*, gint offset, AtkTextBoundary b, gint* start, gint* end) {
    return text_in_unit(offset, static_cast<text_boundary>(b), unit_side::at, start, end);
}
gchar* text_before(AtkText*, gint offset, AtkTextBoundary b, gint* start, gint* end) {
    return text_in_unit(offset, static_cast<text_boundary>(b), unit_side::before, start, end);
}
gchar* text_string_at(AtkText*, gint offset, AtkTextGranularity granularity, gint* start,
                      gint* end) {
    text_boundary b = text_boundary::character;
    switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
        b = text_boundary::character;
        break;
    case ATK_TEXT_GRANULARITY_WORD:
        b = text_boundary::word_start;
        break;
    case ATK_TEXT_GRANULARITY_SENTENCE:
        b = text_boundary::sentence_start;
        break;
    case ATK_TEXT_GRANULARITY_LINE:
    case ATK_TEXT_GRANULARITY_PARAGRAPH:
        b = text_boundary::line_start;
        break;
    }
    return text_in_unit(offset, b, unit_side::at, start, end);
}
gunichar text_character_at(AtkText*, gint offset) {
    const page_text& t = newest_text();
    return offset >= 0 && static_cast<size_t>(offset) < t.text.size() ? t.text[offset] : 0;
}
gint text_caret(AtkText*) {
    return newest_text().caret;
}
gint text_count(AtkText*) {
    return static_cast<gint>(newest_text().text.size());
}

AtkAttributeSet* add_attribute(AtkAttributeSet* set, AtkTextAttribute which, const char* value) {
    auto* a  = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    a->name  = g_strdup(atk_text_attribute_get_name(which));
    a->value = g_strdup(value);
    return g_slist_prepend(set, a);
}
// What every cell starts as: light grey on black in the VGA font (the cells' own colours are
// not told yet).
AtkAttributeSet* text_default_attributes(AtkText*) {
    AtkAttributeSet* set = nullptr;
    set                  = add_attribute(set, ATK_TEXT_ATTR_FAMILY_NAME, "VGA");
    set                  = add_attribute(set, ATK_TEXT_ATTR_FG_COLOR, "43690,43690,43690");
    set                  = add_attribute(set, ATK_TEXT_ATTR_BG_COLOR, "0,0,0");
    set                  = add_attribute(set, ATK_TEXT_ATTR_EDITABLE, "false");
    return set;
}
AtkAttributeSet* text_run_attributes(AtkText*, gint, gint* start, gint* end) {
    *start = 0;
    *end   = static_cast<gint>(newest_text().text.size());
    return nullptr;
}

void text_character_extents(AtkText*, gint offset, gint* x, gint* y, gint* width, gint* height,
                            AtkCoordType coords) {
    newest_text();
    const pixel_box box = module.host->character_box(offset, coords == ATK_XY_SCREEN);
    *x                  = box.x;
    *y                  = box.y;
    *width              = box.width;
    *height             = box.height;
}
gint text_offset_at_point(AtkText*, gint x, gint y, AtkCoordType coords) {
    newest_text();
    return module.host->character_at(x, y, coords == ATK_XY_SCREEN);
}
void text_range_extents(AtkText* text, gint start, gint end, AtkCoordType coords,
                        AtkTextRectangle* rect) {
    gint left = G_MAXINT, top = G_MAXINT, right = G_MININT, bottom = G_MININT;
    for (gint i = start; i < end; i++) {
        gint x, y, w, h;
        text_character_extents(text, i, &x, &y, &w, &h, coords);
        if (w == 0 && h == 0) continue;
        left   = std::min(left, x);
        top    = std::min(top, y);
        right  = std::max(right, x + w);
        bottom = std::max(bottom, y + h);
    }
    if (left > right) left = right = top = bottom = 0;
    *rect = {left, top, right - left, bottom - top};
}
gint text_no_selections(AtkText*) {
    return 0;
}
gboolean text_no_caret_move(AtkText*, gint) {
    return FALSE;
}

void text_init(gpointer iface, gpointer) {
    auto* text                    = static_cast<AtkTextIface*>(iface);
    text->get_text                = text_get_text;
    text->get_text_after_offset   = text_after;
    text->get_text_at_offset      = text_at;
    text->get_text_before_offset  = text_before;
    text->get_string_at_offset    = text_string_at;
    text->get_character_at_offset = text_character_at;
    text->get_caret_offset        = text_caret;
    text->get_character_count     = text_count;
    text->get_run_attributes      = text_run_attributes;
    text->get_default_attributes  = text_default_attributes;
    text->get_character_extents   = text_character_extents;
    text->get_offset_at_point     = text_offset_at_point;
    text->get_range_extents       = text_range_extents;
    text->get_n_selections        = text_no_selections;
    text->set_caret_offset        = text_no_caret_move;
}

// The three kinds of object: a plain one, the frame (a window with extents) and the terminal
// (text with extents).
struct node_types {
    GType plain, frame, terminal;
};
node_types types() {
    static const node_types made = [] {
        node_types t{};
        t.plain = g_type_register_static_simple(ATK_TYPE_OBJECT, "VorlixNode",
                                                sizeof(AtkObjectClass), node_class_init,
                                                sizeof(vorlix_node), nullptr, GTypeFlags(0));
        const GInterfaceInfo window{window_init, nullptr, nullptr};
        const GInterfaceInfo component{component_init, nullptr, nullptr};
        const GInterfaceInfo text{text_init, nullptr, nullptr};
        t.frame =
            g_type_register_static_simple(t.plain, "VorlixFrame", sizeof(AtkObjectClass), nullptr,
                                          sizeof(vorlix_node), nullptr, GTypeFlags(0));
        g_type_add_interface_static(t.frame, ATK_TYPE_WINDOW, &window);
        g_type_add_interface_static(t.frame, ATK_TYPE_COMPONENT, &component);
        t.terminal =
            g_type_register_static_simple(t.plain, "VorlixTerminal", sizeof(AtkObjectClass),
                                          nullptr, sizeof(vorlix_node), nullptr, GTypeFlags(0));
        g_type_add_interface_static(t.terminal, ATK_TYPE_TEXT, &text);
        g_type_add_interface_static(t.terminal, ATK_TYPE_COMPONENT, &component);
        return t;
    }();
    return made;
}

AtkObject* make_node(GType type, node_kind kind, AtkRole role, const std::string& name,
                     AtkObject* parent, std::initializer_list<AtkStateType> states) {
    AtkObject* object                            = ATK_OBJECT(g_object_new(type, nullptr));
    reinterpret_cast<vorlix_node*>(object)->data = new node_data{kind, {}, 0};
    atk_object_initialize(object, nullptr);
    atk_object_set_role(object, role);
    atk_object_set_name(object, name.c_str());
    for (AtkStateType s : states) set_state(object, s, true);
    if (parent != nullptr) {
        atk_object_set_parent(object, parent);
        data_of(parent)->children.push_back(object);
    }
    return object;
}

// --- news: the page, keys, focus and title

void emit_change(const text_change& change) {
    auto emit = [](const char* signal, int32_t start, const std::u32string& text) {
        if (text.empty()) return;
        gchar* utf8 = utf8_of(text, 0, -1);
        g_signal_emit_by_name(module.terminal, signal, start, static_cast<gint>(text.size()), utf8);
        g_free(utf8);
    };
    emit("text-remove", change.start, change.removed);
    emit("text-insert", change.start, change.inserted);
}

// The window's activation and its focus, as they are now; said again when asked to.
void tell_focus(bool even_unchanged) {
    const bool focused =
        module.host == nullptr || module.host->box != nullptr || module.host->window_focused();
    change_state(module.frame, ATK_STATE_ACTIVE, focused, even_unchanged);
    if (focused || has_state(module.focus, ATK_STATE_FOCUSED) || even_unchanged) {
        g_signal_emit_by_name(module.frame, focused ? "activate" : "deactivate");
    }
    change_state(module.focus, ATK_STATE_FOCUSED, focused, even_unchanged);
}

gboolean announce(gpointer) {
    module.announce_source = 0;
    if (has_state(module.frame, ATK_STATE_ACTIVE)) tell_focus(true);
    return G_SOURCE_REMOVE;
}
// A screen reader has just registered listeners: the bridge dropped what it said before, so
// the window and its focus are said again once the registrations have settled.
void announce_soon() {
    if (module.announce_source != 0) g_source_remove(module.announce_source);
    module.announce_source = g_timeout_add(150, announce, nullptr);
}

void forward_key(const access_key& key) {
    AtkKeyEventStruct event{};
    event.type      = key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state     = key.state;
    event.keyval    = key.keysym;
    event.string    = const_cast<gchar*>(key.text);
    event.length    = static_cast<gint>(std::strlen(key.text));
    event.keycode   = static_cast<guint16>(key.keycode);
    event.timestamp = key.time_ms;
    // The program has the key already: what a listener answers changes nothing. A listener may
    // go while another runs (the bridge removes its own), so the list is copied.
    const std::vector<module_state::listener> listeners = module.key_listeners;
    for (const module_state::listener& l : listeners) l.function(&event, l.data);
}

gboolean on_news(gint, GIOCondition, gpointer) {
    const access_host* host = module.host;
    const uint32_t news     = host->take_news();
    if (news & access_news_title) atk_object_set_name(module.frame, host->window_title().c_str());
    // The page first: a key released after its echo finds the echo in the text.
    if (news & (access_news_page | access_news_keys)) newest_text();
    if (news & access_news_focus) tell_focus(false);
    access_key key;
    while (host->next_key(key)) {
        newest_text();
        forward_key(key);
    }
    return G_SOURCE_CONTINUE;
}

DBusHandlerResult on_registry_signal(DBusConnection*, DBusMessage* message, void*) {
    if (dbus_message_is_signal(message, "org.a11y.atspi.Registry", "EventListenerRegistered")) {
        announce_soon();
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// --- the toolkit the bridge asks for

AtkObject* util_root() {
    return module.root;
}
const gchar* util_toolkit_name() {
    return "Vorlix";
}
const gchar* util_toolkit_version() {
    return "1.0";
}
guint util_add_key_listener(AtkKeySnoopFunc function, gpointer data) {
    const guint id = module.next_listener_id++;
    module.key_listeners.push_back({id, function, data});
    // The bridge listens once a screen reader is known to it: say the focus to that reader.
    announce_soon();
    return id;
}
void util_remove_key_listener(guint id) {
    std::erase_if(module.key_listeners,
                  [id](const module_state::listener& l) { return l.id == id; });
}

void install_util() {
    auto* util                      = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root                  = util_root;
    util->get_toolkit_name          = util_toolkit_name;
    util->get_toolkit_version       = util_toolkit_version;
    util->add_key_event_listener    = util_add_key_listener;
    util->remove_key_event_listener = util_remove_key_listener;
}

// --- the two trees

void build_window_tree(const access_host& host) {
    const node_types t = types();
    module.root =
        make_node(t.plain, node_kind::application, ATK_ROLE_APPLICATION, "vorlix", nullptr, {});
    module.frame =
        make_node(t.frame, node_kind::frame, ATK_ROLE_FRAME, host.window_title(), module.root,
                  {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SHOWING, ATK_STATE_VISIBLE,
                   ATK_STATE_RESIZABLE});
    module.terminal =
        make_node(t.terminal, node_kind::terminal, ATK_ROLE_TERMINAL, "", module.frame,
                  {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SHOWING, ATK_STATE_VISIBLE,
                   ATK_STATE_FOCUSABLE, ATK_STATE_MULTI_LINE});
    module.focus = module.terminal;
    text_change ignored;
    host.refresh(ignored);
    module.told_caret  = host.text().caret;
    const bool focused = host.window_focused();
    set_state(module.frame, ATK_STATE_ACTIVE, focused);
    set_state(module.terminal, ATK_STATE_FOCUSED, focused);
}

void build_box_tree(const access_box_text& box) {
    const node_types t = types();
    module.root =
        make_node(t.plain, node_kind::application, ATK_ROLE_APPLICATION, "vorlix", nullptr, {});
    module.frame = make_node(t.frame, node_kind::frame, ATK_ROLE_ALERT, box.title, module.root,
                             {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SHOWING,
                              ATK_STATE_VISIBLE, ATK_STATE_MODAL, ATK_STATE_ACTIVE});
    make_node(t.plain, node_kind::label, ATK_ROLE_LABEL, box.text, module.frame,
              {ATK_STATE_ENABLED, ATK_STATE_SHOWING, ATK_STATE_VISIBLE, ATK_STATE_MULTI_LINE});
    const std::vector<std::string> buttons =
        box.yes_no ? std::vector<std::string>{"Yes", "No"} : std::vector<std::string>{"OK"};
    for (const std::string& name : buttons) {
        AtkObject* button =
            make_node(t.plain, node_kind::button, ATK_ROLE_PUSH_BUTTON, name, module.frame,
                      {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SHOWING, ATK_STATE_VISIBLE,
                       ATK_STATE_FOCUSABLE});
        // Return answers the first button: it has the focus.
        if (module.focus == nullptr) {
            module.focus = button;
            set_state(button, ATK_STATE_FOCUSED, true);
        }
    }
}

} // namespace

} // namespace vorlix

extern "C" [[gnu::visibility("default")]] int
vorlix_access_module_run(const vorlix::access_host* host) {
    using namespace vorlix;
    if (host == nullptr || host->version != access_module_version) return 1;
    module.host = host;
    if (host->box != nullptr) {
        build_box_tree(*host->box);
    } else {
        build_window_tree(*host);
    }
    install_util();
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return 1;
    if (DBusConnection* bus = atspi_get_a11y_bus()) {
        dbus_connection_add_filter(bus, on_registry_signal, nullptr, nullptr);
    }
    if (host->box == nullptr) g_unix_fd_add(host->wake_fd, G_IO_IN, on_news, nullptr);
    if (host->started != nullptr) {
        g_idle_add(
            [](gpointer started) {
                reinterpret_cast<void (*)()>(started)();
                return G_SOURCE_REMOVE;
            },
            reinterpret_cast<gpointer>(host->started));
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
