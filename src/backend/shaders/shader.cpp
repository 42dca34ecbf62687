/*
 * Numbers shaders, fills their metadata once on demand, and compares and hashes linkage records by
 * value.
 */
#include "backend/shaders/shader.h"

#include <cstring>

#include "backend/pipelines/key_words.h"
#include "util/fnv_hash.h"

namespace vexa {

namespace {

std::atomic<uint32_t> nextShaderId = 0;

}  // namespace

// A byte compare is exact for the swizzles, as VkComponentMapping is four enums of equal size with
// no padding.
bool VexaShaderLinkage::eq(const VexaShaderLinkage& other) const {
  return dualSourceBlend == other.dualSourceBlend && flatShading == other.flatShading &&
         singleSampleRaster == other.singleSampleRaster && semanticIo == other.semanticIo &&
         producerOutputs == other.producerOutputs &&
         std::memcmp(outputSwizzles, other.outputSwizzles, sizeof(outputSwizzles)) == 0;
}

uint32_t VexaShaderLinkage::hash() const {
  uint32_t h = FnvBasis;
  for (uint8_t byte : {dualSourceBlend, flatShading, singleSampleRaster, semanticIo})
    h = fnvFold(h, byte);

  // Each output is hashed from a fresh basis and folded in as one word, so the order of the
  // outputs matters.
  for (const VexaShaderIoVar& var : producerOutputs) {
    uint32_t v = fnvFold(FnvBasis, uint32_t(var.builtIn));
    for (uint8_t byte : {var.location, var.component, var.componentCount, var.isPatch})
      v = fnvFold(v, byte);
    v = fnvFold(v, var.semanticIndex);
    v = fnvFold(v, hashWords64(var.semanticName.data(), var.semanticName.size()));
    h = fnvFold(h, v);
  }

  for (const VkComponentMapping& mapping : outputSwizzles) {
    for (VkComponentSwizzle swizzle : {mapping.r, mapping.g, mapping.b, mapping.a})
      h = fnvFold(h, uint32_t(swizzle));
  }
  return h;
}

// fetch_add returns the old count, so the first shader gets id 1, and shaders made on different
// threads get different ids.
VexaShader::VexaShader() : m_uniqueId(nextShaderId.fetch_add(1u) + 1u) {}

VexaShader::~VexaShader() = default;

// If getShaderMetadata throws, the once flag stays open and the next caller tries again.
const VexaShaderMetadata& VexaShader::metadata() const {
  // Filling the record while other threads read it would tear their copy;
  // the first caller fills it and everyone else waits for that once.
  std::call_once(m_metadataOnce, [this] { m_cachedMetadata.emplace(getShaderMetadata()); });
  return *m_cachedMetadata;
}

}  // namespace vexa
