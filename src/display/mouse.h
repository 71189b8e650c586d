// Mouse events: a bounded ring and the mouse device's state history.
#pragma once

namespace vorlix {

void mouse_queue_create(); // process entry step 4: the one queue with 65536 entries

} // namespace vorlix
