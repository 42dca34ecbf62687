#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::test {

// A module assembled at build time from tests/backend/shaders/fixtures.
const std::vector<uint32_t>& spirvFixture(const char* name);

}  // namespace vexa::test
