// Three software frames passed from the display thread to the renderer without locks.
#pragma once

namespace vorlix {

void frame_pool_reset(); // process entry step 2: every slot free, serial 0, no pixels

} // namespace vorlix
