/*
 * Converts between UTF-8, Latin-1 and 32-bit characters, with the character string as the middle
 * form that both decoders produce and the UTF-8 encoder takes. Decoding reports no failure:
 * malformed bytes are dropped, and just the narrowing to Latin-1 returns a verdict. The functions
 * share no state.
 */
#include "strings/utf8_text.h"

namespace vorlix {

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
        // A lead outside the ranges above leaves length 0; with the end check this keeps the loop
        // from reading past utf8.
        bool valid = length > 0 && i + length <= utf8.size();
        for (int32_t k = 1; valid && k < length; k++) {
            const auto next = static_cast<uint8_t>(utf8[i + k]);
            valid           = (next & 0xC0) == 0x80;
            // E2 82 AC takes c through 0x2 and 0x82 to 0x20AC.
            c               = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        static constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= smallest[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            // Skips one byte, not length, so the 'A' in E2 41 is still decoded.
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
    // Without the cast, a signed char such as 0xE9 would widen to 0xFFFFFFE9.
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
            // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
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

bool latin1_of(std::string_view utf8, std::string& latin1) {
    latin1.clear();
    for (char32_t c : text_from_utf8(utf8)) {
        // On false, latin1 keeps the characters before the first that did not fit.
        if (c > 0xFF) return false;
        latin1.push_back(static_cast<char>(c));
    }
    return true;
}

} // namespace vorlix
