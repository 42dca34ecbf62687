#pragma once

#include <string>

namespace vexa {

// Error lines of the shader code, which also builds where the system's
// logger does not (the host build tests and fuzzes it): there they go to
// standard error.
void logShaderError(const std::string& message);

}  // namespace vexa
