#include "backend/shaders/ir_shader_features.h"

#include <iterator>

#include <spirv/unified1/spirv.h>

#include "backend/device/shader_options.h"
#include "backend/shaders/spirv_walk.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

struct IndexingFeature {
  uint32_t capability;
  uint32_t missingBit;
  const char* feature;
};

constexpr IndexingFeature IndexingFeatures[] = {
    {SpvCapabilityUniformBufferArrayDynamicIndexing, VexaSpirvNoUniformBufferArrayDynamicIndexing,
     "shaderUniformBufferArrayDynamicIndexing"},
    {SpvCapabilitySampledImageArrayDynamicIndexing, VexaSpirvNoSampledImageArrayDynamicIndexing,
     "shaderSampledImageArrayDynamicIndexing"},
    {SpvCapabilityStorageBufferArrayDynamicIndexing, VexaSpirvNoStorageBufferArrayDynamicIndexing,
     "shaderStorageBufferArrayDynamicIndexing"},
    {SpvCapabilityStorageImageArrayDynamicIndexing, VexaSpirvNoStorageImageArrayDynamicIndexing,
     "shaderStorageImageArrayDynamicIndexing"},
    {SpvCapabilityInputAttachmentArrayDynamicIndexing, VexaSpirvNoInputAttachmentArrayDynamicIndexing,
     "shaderInputAttachmentArrayDynamicIndexing"},
    {SpvCapabilityUniformTexelBufferArrayDynamicIndexing, VexaSpirvNoUniformTexelBufferArrayDynamicIndexing,
     "shaderUniformTexelBufferArrayDynamicIndexing"},
    {SpvCapabilityStorageTexelBufferArrayDynamicIndexing, VexaSpirvNoStorageTexelBufferArrayDynamicIndexing,
     "shaderStorageTexelBufferArrayDynamicIndexing"},
};

}  // namespace

void checkDynamicIndexingFeatures(const std::string& name, const VexaSpirvCodeBuffer& code, uint32_t spirvFlags) {
  // Capabilities open the module, right after its header.
  for (uint32_t offset = firstSpirvOp(code); offset < code.wordCount();) {
    const SpirvOp op = readSpirvOp(code, offset);
    if (op.opcode() != SpvOpCapability)
      return;
    for (const IndexingFeature& entry : IndexingFeatures) {
      if (op.operand(1) == entry.capability && (spirvFlags & entry.missingBit))
        throw VexaError(str::format(name, ": The device lacks ", entry.feature,
                                    ", which the shader's computed descriptor index needs"));
    }
    offset = op.end();
  }
}

}  // namespace vexa
