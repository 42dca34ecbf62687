/*
 * Walks the capability instructions at the head of a SPIR-V module and refuses the module when one
 * of them needs descriptor indexing the device lacks. Each capability is looked up in a constant
 * table that ties it to a bit of the device's missing-feature mask and to the words of the error
 * message. The walk ends at the first other instruction, so the cost does not grow with the
 * shader's code. Nothing is written, and the only outcome besides returning is a VexaError.
 */
#include "backend/shaders/ir_shader_features.h"

#include <iterator>

#include <spirv/unified1/spirv.h>

#include "backend/device/shader_options.h"
#include "backend/shaders/spirv_walk.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

// One row of the table: the capability to look for, the mask bit that makes it fatal, and two
// texts for the message.
struct IndexingFeature {
  uint32_t capability;
  uint32_t missingBit;
  const char* feature;
  const char* index;
};

constexpr const char* Computed = "computed";
constexpr const char* NonUniform = "non-uniform";

// Seven descriptor types, listed first for computed and then for non-uniform indices. A capability
// without a row here passes unchecked, so a new missing-feature bit of this kind has no effect
// until it gets a row.
constexpr IndexingFeature IndexingFeatures[] = {
    {SpvCapabilityUniformBufferArrayDynamicIndexing, VexaMissingUniformBufferArrayDynamicIndexing,
     "shaderUniformBufferArrayDynamicIndexing", Computed},
    {SpvCapabilitySampledImageArrayDynamicIndexing, VexaMissingSampledImageArrayDynamicIndexing,
     "shaderSampledImageArrayDynamicIndexing", Computed},
    {SpvCapabilityStorageBufferArrayDynamicIndexing, VexaMissingStorageBufferArrayDynamicIndexing,
     "shaderStorageBufferArrayDynamicIndexing", Computed},
    {SpvCapabilityStorageImageArrayDynamicIndexing, VexaMissingStorageImageArrayDynamicIndexing,
     "shaderStorageImageArrayDynamicIndexing", Computed},
    {SpvCapabilityInputAttachmentArrayDynamicIndexing, VexaMissingInputAttachmentArrayDynamicIndexing,
     "shaderInputAttachmentArrayDynamicIndexing", Computed},
    {SpvCapabilityUniformTexelBufferArrayDynamicIndexing, VexaMissingUniformTexelBufferArrayDynamicIndexing,
     "shaderUniformTexelBufferArrayDynamicIndexing", Computed},
    {SpvCapabilityStorageTexelBufferArrayDynamicIndexing, VexaMissingStorageTexelBufferArrayDynamicIndexing,
     "shaderStorageTexelBufferArrayDynamicIndexing", Computed},
    {SpvCapabilityUniformBufferArrayNonUniformIndexing, VexaMissingUniformBufferArrayNonUniformIndexing,
     "shaderUniformBufferArrayNonUniformIndexing", NonUniform},
    {SpvCapabilitySampledImageArrayNonUniformIndexing, VexaMissingSampledImageArrayNonUniformIndexing,
     "shaderSampledImageArrayNonUniformIndexing", NonUniform},
    {SpvCapabilityStorageBufferArrayNonUniformIndexing, VexaMissingStorageBufferArrayNonUniformIndexing,
     "shaderStorageBufferArrayNonUniformIndexing", NonUniform},
    {SpvCapabilityStorageImageArrayNonUniformIndexing, VexaMissingStorageImageArrayNonUniformIndexing,
     "shaderStorageImageArrayNonUniformIndexing", NonUniform},
    {SpvCapabilityInputAttachmentArrayNonUniformIndexing, VexaMissingInputAttachmentArrayNonUniformIndexing,
     "shaderInputAttachmentArrayNonUniformIndexing", NonUniform},
    {SpvCapabilityUniformTexelBufferArrayNonUniformIndexing, VexaMissingUniformTexelBufferArrayNonUniformIndexing,
     "shaderUniformTexelBufferArrayNonUniformIndexing", NonUniform},
    {SpvCapabilityStorageTexelBufferArrayNonUniformIndexing, VexaMissingStorageTexelBufferArrayNonUniformIndexing,
     "shaderStorageTexelBufferArrayNonUniformIndexing", NonUniform},
};

}  // namespace

// With the bit for non-uniform sampled images set, a module that declares that capability fails
// with "name: The device lacks shaderSampledImageArrayNonUniformIndexing, which the shader's
// non-uniform descriptor index needs". A mask of 0 lets every module through.
void checkIndexingFeatures(const std::string& name, const VexaSpirvCodeBuffer& code, uint32_t missingFeatures) {
  // Capabilities open the module, right after its header.
  for (uint32_t offset = firstSpirvOp(code); offset < code.wordCount();) {
    const SpirvOp op = readSpirvOp(code, offset);
    // The usual way out: SPIR-V puts all capabilities before any other instruction, so none can
    // follow.
    if (op.opcode() != SpvOpCapability)
      return;
    for (const IndexingFeature& entry : IndexingFeatures) {
      if (op.operand(1) == entry.capability && (missingFeatures & entry.missingBit))
        throw VexaError(str::format(name, ": The device lacks ", entry.feature, ", which the shader's ", entry.index,
                                    " descriptor index needs"));
    }
    // Instructions vary in length, so the next one is found from the end of this one.
    offset = op.end();
  }
}

}  // namespace vexa
