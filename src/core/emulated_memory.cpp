/*
 * Defines the storage that backs the emulated PC memory.
 */
#include "core/emulated_memory.h"

namespace vorlix {

alignas(64) uint8_t emulated_memory[emulated_memory_size];

} // namespace vorlix
