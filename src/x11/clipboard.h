// What the end of the process asks of the clipboard: CLIPBOARD handed to the desktop's
// clipboard manager, so that a copy outlives the program. (Copy and paste themselves are asked
// for by the window thread, through window_system.h.)
#pragma once

namespace vorlix {

// Display thread, in the shutdown, once the other threads have stopped: when the selection
// thread owns CLIPBOARD and a clipboard manager runs (an owner of CLIPBOARD_MANAGER), asks the
// manager to keep the text (SAVE_TARGETS) and waits until it says it has, or refuses, or
// hand_over_limit_ns have passed (selection_rules.h). Returns at once when there is nothing to
// hand over. The selection thread answers the manager's requests meanwhile.
void clipboard_hand_over();

} // namespace vorlix
