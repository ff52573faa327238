// The shader programs' code for this platform, by label: compiled from the
// embedded HLSL where the platform compiles at device creation, or the
// translation made at build time.
#pragma once

#include <vector>

namespace korvane {

// Throws "<label> (0x<result>)" when the program is missing or does not
// compile.
std::vector<unsigned char> shader_program_code(const char* label);

}  // namespace korvane
