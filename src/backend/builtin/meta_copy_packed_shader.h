#pragma once

#include <cstdint>
#include <vector>

#include "backend/builtin/builtin_shader_sink.h"

namespace vexa {

// Push data of the packed copy: dst_offset (u32x3), dst_layout (u32x2) at
// 12, src_offset (u32x3) at 20, src_layout (u32x2) at 32, extent (u32x3)
// at 40. Layouts are row length in elements and rows per slice.
constexpr uint32_t VexaMetaPackedCopyPushDataSize = 52;
constexpr uint32_t VexaMetaPackedCopyWorkgroupSize = 64;
constexpr const char* VexaMetaPackedCopyShaderName = "meta_cs_copy_packed_image_buffer";

// Moves one element per invocation from the source layout (a uniform
// texel buffer at binding 1) to the destination layout (a storage texel
// buffer at binding 0). It moves whole four-component texels: each view
// reads and writes only the components of its own format, so one shader
// serves every element size.
std::vector<uint32_t> generatePackedCopyShader(uint8_t layoutFlags, VexaBuiltInShaderSink& sink);

}  // namespace vexa
