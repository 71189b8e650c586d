// Key buffers: keys held down, the BIOS typed-key buffer and the event rings.
#pragma once

#include "strings/string_heap.h"

namespace vorlix {

void key_buffers_init(); // process entry step 7: scan_code_queue's first byte is 129
// A temporary of 0, 1 or 2 characters: the oldest typed key, or "" when none.
string_desc* read_key_string();

} // namespace vorlix
