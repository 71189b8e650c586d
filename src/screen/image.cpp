#include "screen/image.h"

namespace vorlix {

void image_table_reset_reserve() {}

} // namespace vorlix
