// The shutdown, run by the display thread once an exit is asked for: stops the program and
// timer threads, waits until both have stopped, then ends the process.
#pragma once

namespace vorlix {

[[noreturn]] void shutdown();

} // namespace vorlix
