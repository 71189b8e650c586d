#include "input/paste.h"

#include <utility>

#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/key_translation.h"
#include "screen/code_page.h"

namespace vorlix {

namespace {

constexpr uint8_t key_tab   = 9;
constexpr uint8_t key_enter = 13;

// Codes whose pictures are skipped: the Backspace, Tab, Ctrl+Enter, Enter and Escape keys
// type them (bit n for code n).
constexpr uint32_t key_of_its_own = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 13) | (1u << 27);

// Free slots of the typed-key buffer a paste leaves for a key the user types into it.
constexpr int32_t spare_slots = 1;

typed_key key_for(uint8_t code) {
    return {code, static_cast<uint8_t>(key_translation_table[code].scan)};
}

} // namespace

std::u32string text_from_utf8(std::string_view utf8) {
    std::u32string text;
    text.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        int32_t length  = 0;
        char32_t c      = 0;
        if (lead < 0x80) {
            length = 1;
            c      = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c      = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c      = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c      = lead & 0x07;
        }
        bool valid = length > 0 && i + length <= utf8.size();
        for (int32_t k = 1; valid && k < length; k++) {
            const auto next = static_cast<uint8_t>(utf8[i + k]);
            valid           = (next & 0xC0) == 0x80;
            c               = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        static constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= smallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            i++;
            continue;
        }
        text.push_back(c);
        i += length;
    }
    return text;
}

std::u32string text_from_latin1(std::string_view latin1) {
    std::u32string text;
    text.reserve(latin1.size());
    for (char byte : latin1) text.push_back(static_cast<uint8_t>(byte));
    return text;
}

std::string utf8_from_text(std::u32string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

std::vector<typed_key> paste_keys(std::u32string_view text) {
    std::vector<typed_key> keys;
    keys.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            keys.push_back(key_for(key_enter));
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') i++;
            continue;
        }
        if (c == U'\t') {
            keys.push_back(key_for(key_tab));
            continue;
        }
        const int32_t code = unicode_to_cp437(c);
        if (code < 0 || (code < 32 && (key_of_its_own >> code & 1) != 0)) continue;
        keys.push_back(key_for(static_cast<uint8_t>(code)));
    }
    return keys;
}

void paste_ends_pause() {
    keyboard_lock lock; // as the key presses that set and end Pause
    program_paused.fetch_and(static_cast<uint8_t>(~1u));
}

void paste_feed_start(paste_feed& feed, std::vector<typed_key> keys, uint32_t presses_at_click) {
    feed = {std::move(keys), 0, presses_at_click};
}

bool paste_feed_step(paste_feed& feed) {
    if (feed.next == feed.keys.size()) return false;
    if (stop_threads.load() != 0) {
        feed = {};
        return false;
    }
    keyboard_lock lock;
    if (key_presses_so_far() != feed.presses) feed = {};
    for (;;) {
        while (feed.next < feed.keys.size() && bios_key_buffer_room() > spare_slots) {
            const typed_key& key = feed.keys[feed.next];
            bios_key_buffer_put(key.character, key.scan);
            feed.next++;
        }
        if (feed.next == feed.keys.size()) {
            feed = {};
            return false;
        }
        if (bios_key_buffer_ask_for_room() <= spare_slots) return true;
    }
}

} // namespace vorlix
