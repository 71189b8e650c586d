// The display thread: frames, the BIOS tick count, lock-key sync and the shutdown.
#pragma once

namespace vorlix {

void display_thread_main();

} // namespace vorlix
