#include "x11/key_lookup.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>

#include "input/key_codes.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "x11/compose_file.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace vorlix {

namespace {

// Keysyms one sequence may hold back; Compose files' sequences are far shorter, and a longer
// one is cut short.
constexpr int32_t longest_sequence = 8;

// A key whose press the toolkit was told of (or kept from), until its release.
struct held_key {
    bool down          = false;
    int32_t characters = 0; // 0: the press typed nothing, nor will its release
    uint8_t character  = 0;
    int32_t modifiers  = 0;
    bool control_key   = false;
};

// A compose table with the context it was made in: made on the loader thread and handed to
// the window thread whole, which alone uses it from then on.
struct loaded_table {
    xkb_context* context     = nullptr;
    xkb_compose_table* table = nullptr;
};

struct key_lookup_state {
    loaded_table loaded;
    xkb_compose_state* typing            = nullptr; // the sequence being typed
    xkb_compose_state* probe             = nullptr; // looks up a dead key's own character
    uint32_t held_back[longest_sequence] = {};      // keysyms of the sequence so far
    int32_t held_back_count              = 0;
    held_key keys[256]                   = {}; // by keycode
    int32_t last_pressed                 = -1; // keycode of the newest press: X repeats only it
};
key_lookup_state lookup;

struct table_loader {
    std::string locale; // written before the loader thread starts
    // 1 while a loader thread runs: set by the window thread before it starts the thread,
    // cleared by the loader once it has handed its table over (release); read by the window
    // thread, which waits on it.
    std::atomic<uint32_t> running{0};
    // The table made, until the window thread takes it: stored by the loader (release), taken
    // by the window thread (acquire).
    std::atomic<loaded_table*> ready{nullptr};
};
table_loader loader;

enum class compose_step { pass, held_back, composed };

struct compose_result {
    compose_step step = compose_step::pass;
    char32_t composed = 0; // composed: the character, 0 when it is not one character
    char32_t before[longest_sequence] = {}; // own characters of the dead keys of a cancelled
    int32_t before_count              = 0;  // sequence, to be typed before this key
};

void quiet(xkb_context*, xkb_log_level, const char*, va_list) {}

void release(loaded_table& loaded) {
    xkb_compose_table_unref(loaded.table);
    xkb_context_unref(loaded.context);
    loaded = {};
}

// The table of the first place of the lookup whose file can be read and makes a table. The
// library gets the text with the includes in place, so the only file it opens itself is
// locale.alias.
loaded_table load_table(const std::string& locale) {
    loaded_table loaded;
    if (!compose_alias_file_safe()) return loaded;
    loaded.context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    if (loaded.context == nullptr) return loaded;
    xkb_context_set_log_fn(loaded.context, quiet); // the program writes no log
    std::string text;
    for (const std::string& place : compose_file_places(locale)) {
        if (!compose_file_text(place, locale, text)) continue;
        loaded.table = xkb_compose_table_new_from_buffer(loaded.context, text.data(), text.size(),
                                                         locale.c_str(), XKB_COMPOSE_FORMAT_TEXT_V1,
                                                         XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (loaded.table != nullptr) return loaded;
    }
    release(loaded);
    return loaded;
}

// Puts the table in use (or none, with an empty one); keys held stay held.
bool install(loaded_table loaded) {
    xkb_compose_state_unref(lookup.typing);
    xkb_compose_state_unref(lookup.probe);
    lookup.typing = lookup.probe = nullptr;
    lookup.held_back_count       = 0;
    release(lookup.loaded);
    lookup.loaded = loaded;
    if (loaded.table == nullptr) return false;
    lookup.typing = xkb_compose_state_new(loaded.table, XKB_COMPOSE_STATE_NO_FLAGS);
    lookup.probe  = xkb_compose_state_new(loaded.table, XKB_COMPOSE_STATE_NO_FLAGS);
    return lookup.typing != nullptr && lookup.probe != nullptr;
}

void take_loaded_table() {
    if (loader.ready.load(std::memory_order_relaxed) == nullptr) return;
    loaded_table* loaded = loader.ready.exchange(nullptr, std::memory_order_acquire);
    if (loaded == nullptr) return;
    install(*loaded);
    delete loaded;
}

void loader_main() {
    platform_set_thread_name("vorlix-compose");
    loader.ready.store(new loaded_table(load_table(loader.locale)), std::memory_order_release);
    loader.running.store(0, std::memory_order_release);
    platform_wake_waiters(loader.running);
}

// The one character a finished sequence gives, or 0. Only a Latin-1 character is used, so a
// string without a keysym is read as far as two bytes of UTF-8.
char32_t character_of(xkb_compose_state* state) {
    const xkb_keysym_t sym = xkb_compose_state_get_one_sym(state);
    if (sym != XKB_KEY_NoSymbol) return xkb_keysym_to_utf32(sym);
    char utf8[8];
    const int bytes = xkb_compose_state_get_utf8(state, utf8, sizeof utf8);
    const auto b0 = static_cast<uint8_t>(utf8[0]), b1 = static_cast<uint8_t>(utf8[1]);
    if (bytes == 1 && b0 < 0x80) return b0;
    if (bytes == 2 && (b0 & 0xE0) == 0xC0 && (b1 & 0xC0) == 0x80) {
        return static_cast<char32_t>((b0 & 0x1F) << 6 | (b1 & 0x3F));
    }
    return 0;
}

// What the table gives for the keysym followed by a space: a dead key's own character.
char32_t own_character(uint32_t keysym) {
    xkb_compose_state_reset(lookup.probe);
    xkb_compose_state_feed(lookup.probe, keysym);
    xkb_compose_state_feed(lookup.probe, XKB_KEY_space);
    if (xkb_compose_state_get_status(lookup.probe) != XKB_COMPOSE_COMPOSED) return 0;
    return character_of(lookup.probe);
}

void drop_sequence() {
    if (lookup.typing != nullptr) xkb_compose_state_reset(lookup.typing);
    lookup.held_back_count = 0;
}

compose_result feed(uint32_t keysym) {
    compose_result result;
    if (lookup.typing == nullptr) return result;
    // Modifier keys leave a sequence as it is.
    if (xkb_compose_state_feed(lookup.typing, keysym) == XKB_COMPOSE_FEED_IGNORED) return result;
    switch (xkb_compose_state_get_status(lookup.typing)) {
    case XKB_COMPOSE_NOTHING:
        lookup.held_back_count = 0;
        break;
    case XKB_COMPOSE_COMPOSING:
        if (lookup.held_back_count == longest_sequence) {
            drop_sequence();
        } else {
            lookup.held_back[lookup.held_back_count++] = keysym;
        }
        result.step = compose_step::held_back;
        break;
    case XKB_COMPOSE_COMPOSED:
        result.step     = compose_step::composed;
        result.composed = character_of(lookup.typing);
        drop_sequence();
        break;
    case XKB_COMPOSE_CANCELLED: {
        char32_t before[longest_sequence];
        int32_t count = 0;
        for (int32_t i = 0; i < lookup.held_back_count; ++i) {
            if (char32_t own = own_character(lookup.held_back[i]); own != 0) before[count++] = own;
        }
        drop_sequence();
        // The key that cancelled acts as itself, and may begin a sequence of its own.
        result = feed(keysym);
        for (int32_t i = 0; i < count; ++i) result.before[i] = before[i];
        result.before_count = count;
        break;
    }
    }
    return result;
}

looked_up_key typing_nothing(looked_up_key key) {
    key.characters = 0;
    key.character  = 0;
    key.keysym     = XKB_KEY_NoSymbol;
    return key;
}

looked_up_key as_held(looked_up_key key, const held_key& held) {
    if (held.characters == 0) return typing_nothing(key);
    key.characters = held.characters;
    key.character  = held.character;
    key.modifiers  = held.modifiers;
    return key;
}

void type_own_characters(const compose_result& result, const looked_up_key& key) {
    for (int32_t i = 0; i < result.before_count; ++i) {
        if (result.before[i] > 0xFF) continue; // the window gives no such character
        const auto character = static_cast<uint8_t>(result.before[i]);
        character_event(character, true, key.modifiers, false);
        character_event(character, false, key.modifiers, false);
    }
}

} // namespace

std::string key_lookup_locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

bool key_lookup_start(const std::string& locale) {
    key_lookup_finish_loading();
    key_lookup_reset();
    delete loader.ready.exchange(nullptr, std::memory_order_acquire);
    return install(load_table(locale));
}

void key_lookup_start_loading(const std::string& locale) {
    key_lookup_finish_loading();
    install({});
    loader.locale = locale;
    loader.running.store(1);
    if (!platform_start_thread(loader_main)) {
        // No thread to spare: the file is bounded, so it is read here.
        loader.running.store(0);
        install(load_table(locale));
    }
}

void key_lookup_finish_loading() {
    while (loader.running.load(std::memory_order_acquire) != 0) {
        platform_wait_while_equal(loader.running, 1, 100);
    }
    take_loaded_table();
}

looked_up_key key_lookup(const looked_up_key& looked_up) {
    take_loaded_table();
    held_key& held = lookup.keys[looked_up.keycode];
    if (!looked_up.pressed) {
        if (!held.down) {
            // Pressed before the window had the keyboard: this window typed nothing for it.
            return looked_up.characters > 0 ? typing_nothing(looked_up) : looked_up;
        }
        const looked_up_key told = as_held(looked_up, held);
        held                     = {};
        return told;
    }
    // Auto-repeat (X repeats the newest key only) repeats the press, and adds to no sequence.
    if (held.down && looked_up.keycode == lookup.last_pressed) return as_held(looked_up, held);
    if (held.down && held.characters > 0) {
        // The release went elsewhere (the window lost the keyboard while the key was down).
        character_event(held.character, false, held.modifiers, held.control_key);
    }
    held                = {};
    lookup.last_pressed = looked_up.keycode;

    // A key with Ctrl or Alt is a command, not text: it drops a sequence begun, as itself.
    compose_result result;
    if ((looked_up.modifiers & (glut_modifier_ctrl | glut_modifier_alt)) != 0) {
        drop_sequence();
    } else {
        result = feed(looked_up.keysym);
    }
    looked_up_key told = looked_up;
    if (result.step == compose_step::held_back) told = typing_nothing(looked_up);
    if (result.step == compose_step::composed) {
        told = typing_nothing(looked_up);
        if (result.composed >= 1 && result.composed <= 0xFF) {
            told.characters = 1;
            told.character  = static_cast<uint8_t>(result.composed);
        }
    }
    // The dead keys of a sequence this key cancelled, before it, unless it types nothing.
    if (told.characters > 0 || result.step == compose_step::held_back) {
        type_own_characters(result, looked_up);
    }
    if (told.characters > 0 || result.step != compose_step::pass) {
        held = {true, told.characters, told.character, told.modifiers, looked_up.control_key};
    }
    return told;
}

void key_lookup_reset() {
    drop_sequence();
    for (held_key& key : lookup.keys) key = {};
    lookup.last_pressed = -1;
}

} // namespace vorlix
