// END: shows "Press any key to continue" on the last row, waits for a new key, then asks for
// the exit and parks the program thread. Program thread only.
#pragma once

namespace vorlix {

[[noreturn]] void end_program();

} // namespace vorlix
