/*
 * Holds the displayed page as two separate atomics, which cannot change in one step.
 */
#include "screen/shown_page.h"

namespace vorlix {

std::atomic<image_record*> display_image{nullptr};
std::atomic<int32_t> display_image_index{0};

} // namespace vorlix
