// Program end: END on the program thread, the shutdown on the display thread.
#pragma once

namespace vorlix {

[[noreturn]] void end_program(); // program thread
[[noreturn]] void shutdown();    // display thread

} // namespace vorlix
