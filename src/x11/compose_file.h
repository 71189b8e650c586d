// The text a compose table is made from, found where libxkbcommon looks for a Compose file and
// read by the program itself, so that the library is only ever handed a buffer: a FIFO or a
// device named by the user (which would hang the reader in open) is never opened, and a file
// too large is never read. The includes are replaced by the text of the files they name, read
// the same way, so nothing the library parses makes it open a file of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorlix {

// All the text of one table, its includes with it: about eight times the largest Compose file
// a system carries (en_US.UTF-8's, 0.5 MB).
constexpr size_t compose_text_limit = size_t{4} << 20;
// Files inside files, as deep as the library goes: the sixth include within includes is not
// read.
constexpr int compose_include_depth = 5;

// The folder of the system's X locale files: XLOCALEDIR when set, else /usr/share/X11/locale.
std::string compose_locale_folder();

// The locale's own Compose file of the system: its name resolved through locale.alias (C and
// what resolves to C taking en_US.UTF-8), then looked up in compose.dir. "" when it has none.
std::string compose_system_file(const std::string& locale);

// Whether the locale folder's locale.alias, which the library opens itself for every table it
// makes, is safe to open: a regular file, or not there at all.
bool compose_alias_file_safe();

// Where a compose table is looked for, in order: XCOMPOSEFILE when it is set; XDG_CONFIG_HOME's
// XCompose (~/.config/XCompose when that is unset or empty); ~/.XCompose (neither without
// HOME); the locale's system file, and en_US.UTF-8's, which holds the dead-key sequences.
std::vector<std::string> compose_file_places(const std::string& locale);

// The file's text as the table is to be made from it, its includes in place: false when the
// file is absent, not a regular file, unreadable or larger than compose_text_limit.
//
// An include line names its file in quotes, with %H for HOME, %L for the locale's system file
// (en_US.UTF-8's when it has none), %S for the locale folder and %% for %. One that cannot be
// read, would pass the limit or the depth, or is malformed is left out, and the rest of the
// file is kept. A last line without its newline is left out, as the library would ignore it.
bool compose_file_text(const std::string& path, const std::string& locale, std::string& text);

} // namespace vorlix
