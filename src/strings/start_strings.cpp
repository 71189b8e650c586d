#include "strings/start_strings.h"

namespace vorlix {

string_desc* start_directory      = nullptr;
string_desc* executable_directory = nullptr;
string_desc* command_line_text    = nullptr;

} // namespace vorlix
