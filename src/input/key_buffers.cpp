#include "input/key_buffers.h"

namespace vorlix {

void key_buffers_init() {}
string_desc* read_key_string() { return string_new(0, true); }

} // namespace vorlix
