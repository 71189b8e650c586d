#include "app/application.h"

#include "runtime/program_end.h"

namespace vorlix {

void application_main() { end_program(); }

} // namespace vorlix
