/*
 * Creates the mouse queue as an entry of a handle list.
 */
#include "display/mouse.h"

#include "runtime/handle_list.h"

namespace vorlix {

void mouse_queue_create() { handle_list_add(mouse_queue_list); }

} // namespace vorlix
