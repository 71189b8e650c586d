#include "display/frame_pool.h"

namespace vorlix {

void frame_pool_reset() {}

} // namespace vorlix
