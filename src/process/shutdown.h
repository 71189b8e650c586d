// The shutdown, run by the display thread once an exit is asked for: stops the program and
// timer threads, waits until both have stopped, hands CLIPBOARD to the desktop's clipboard
// manager (waiting at most a second), then ends the process.
#pragma once

namespace vorlix {

[[noreturn]] void shutdown();

} // namespace vorlix
