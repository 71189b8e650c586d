#include "input/keyboard.h"

namespace vorlix {

void keyboard_start() {}

} // namespace vorlix
