// The Vorlix menu program: one straight sequence of numbered statements.
#pragma once

namespace vorlix {

[[noreturn]] void application_main();

} // namespace vorlix
