// Copy and paste through the X selections, and what the end of the process asks of the
// clipboard: CLIPBOARD handed to the desktop's clipboard manager, so that a copy outlives the
// program.
#pragma once

#include <string>

namespace vorlix {

// Copy and paste between the window and the X selections: the selection thread owns PRIMARY and
// CLIPBOARD with the offered text (UTF-8) and fetches a paste into the typed-key buffer, one at
// a time: a click replaces the paste still fetched or fed. Window thread; the thread starts with
// the first call.
void clipboard_offer(std::string text);
void clipboard_paste();

// Display thread, in the shutdown, once the other threads have stopped: when the selection
// thread owns CLIPBOARD and a clipboard manager runs (an owner of CLIPBOARD_MANAGER), asks the
// manager to keep the text (SAVE_TARGETS) and waits until it says it has, or refuses, or
// hand_over_limit_ns have passed (selection_rules.h). Returns at once when there is nothing to
// hand over. The selection thread answers the manager's requests meanwhile.
void clipboard_hand_over();

} // namespace vorlix
