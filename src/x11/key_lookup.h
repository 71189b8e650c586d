// What the toolkit is told for each key event of the window, between Xlib's look-up of the
// key and the toolkit's key callback:
// - dead keys and the Compose key compose, through the compose table of the user's locale;
// - a key's release gives what its press gave, so that every press has its release even when
//   a modifier or the composition changed in between.
// Window thread only.
#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// A key event as Xlib looked it up, or as the toolkit is to see it.
struct looked_up_key {
    bool pressed       = false;
    uint8_t keycode    = 0;     // the physical key
    uint32_t keysym    = 0;     // decides when there is no character; 0 is no symbol
    int32_t characters = 0;     // Latin-1 bytes the key gives: 0 leaves it to the keysym
    uint8_t character  = 0;     // the first of them
    int32_t modifiers  = 0;     // the toolkit's modifier bits
    bool control_key   = false; // Return, keypad Enter, BackSpace or Tab
};

// The locale whose compose table applies: LC_ALL, else LC_CTYPE, else LANG, else "C".
std::string key_lookup_locale();

// Loads the compose table of the locale from the first place the lookup order gives
// (x11/compose_file.h) whose file can be read: the user's Compose file, else the locale's own
// system file, else en_US.UTF-8's, which holds the dead-key sequences. Returns false when no
// table could be made: keys then pass as Xlib gives them, and a dead key types nothing.
bool key_lookup_start(const std::string& locale);

// The same on a thread of its own, so that a slow file system holds up neither the first
// picture nor a key: until the table is made, keys pass as Xlib gives them; the first key
// event after it comes uses it. (Without a thread to spare, the table is loaded here.)
void key_lookup_start_loading(const std::string& locale);

// Waits until a load begun has ended, and puts its table in use.
void key_lookup_finish_loading();

// One key event, in the order they come: returns what the toolkit's callbacks are to get.
// What comes before it goes to character_event from here: the release of an earlier press of
// the same key whose release never came, and the own characters of dead keys the key could
// not combine with.
//
// A dead key or Compose key press, and every key inside a sequence, types nothing. A finished
// sequence types its character as the key that finished it (nothing when it is no Latin-1
// character, as the window gives none for such a key). A key the sequence cannot go on with
// types the own characters of its dead keys (each as the table gives it followed by a space:
// ^ ` ' ~ ...), then acts as itself, beginning a new sequence where it can; when that key
// types nothing (a cursor key), the sequence is dropped instead. A key with Ctrl or Alt is a
// command: it drops a sequence begun and acts as itself.
looked_up_key key_lookup(const looked_up_key& looked_up);

// Forgets the keys held and any sequence begun (tests).
void key_lookup_reset();

} // namespace vorlix
