// The title statement: the window's title from a runtime string. Program thread only.
#pragma once

#include "strings/string_heap.h"

namespace vorlix {

// Hands the text to the window thread, which uses it at creation or applies it at its next
// redisplay timer. Does nothing while an error is pending.
void set_window_title(string_desc* text);

} // namespace vorlix
