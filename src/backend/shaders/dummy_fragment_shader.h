#pragma once

#include <cstdint>

namespace vexa {

// A fragment shader that declares nothing and returns at once: the
// fragment library of a pipeline without a fragment shader links with it.
// SPIR-V 1.6, one entry point "main" with origin upper left.
inline constexpr uint32_t VexaDummyFragmentShader[] = {
    0x07230203, 0x00010600, 0x00000000, 0x00000006, 0x00000000,  // header, id bound 6
    0x00020011, 0x00000001,                                      // OpCapability Shader
    0x0006000b, 0x00000001, 0x4c534c47, 0x6474732e, 0x3035342e, 0x00000000,  // %1 "GLSL.std.450"
    0x0003000e, 0x00000000, 0x00000001,                          // OpMemoryModel Logical GLSL450
    0x0005000f, 0x00000004, 0x00000002, 0x6e69616d, 0x00000000,  // OpEntryPoint Fragment %2 "main"
    0x00030010, 0x00000002, 0x00000007,                          // OpExecutionMode %2 OriginUpperLeft
    0x00030003, 0x00000002, 0x000001c2,                          // OpSource GLSL 450
    0x00040005, 0x00000002, 0x6e69616d, 0x00000000,              // OpName %2 "main"
    0x00020013, 0x00000003,                                      // %3 = OpTypeVoid
    0x00030021, 0x00000004, 0x00000003,                          // %4 = OpTypeFunction %3
    0x00050036, 0x00000003, 0x00000002, 0x00000000, 0x00000004,  // %2 = OpFunction %3 None %4
    0x000200f8, 0x00000005,                                      // %5 = OpLabel
    0x000100fd,                                                  // OpReturn
    0x00010038,                                                  // OpFunctionEnd
};

static_assert(sizeof(VexaDummyFragmentShader) == 45 * sizeof(uint32_t));

}  // namespace vexa
