// Keyboard event translation: window key events to PC key codes.
#pragma once

namespace vorlix {

void keyboard_start(); // process entry step 14: initial lock and modifier states

} // namespace vorlix
