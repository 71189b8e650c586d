// Text between UTF-8, Latin-1 and Unicode characters: what the X selections, the window's
// names and pasted text are converted with.
#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// UTF-8 text as characters; a byte that starts no valid sequence is skipped.
std::u32string text_from_utf8(std::string_view utf8);
// Latin-1 text (the STRING type of the X selections) as characters.
std::u32string text_from_latin1(std::string_view latin1);
// Characters as UTF-8.
std::string utf8_from_text(std::u32string_view text);

// The text in Latin-1 (the X selections' STRING type); false when it has other characters.
bool latin1_of(std::string_view utf8, std::string& latin1);

} // namespace vorlix
