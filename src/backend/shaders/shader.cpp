#include "backend/shaders/shader.h"

#include <cstring>

#include "backend/pipelines/key_words.h"

namespace vexa {

namespace {

constexpr uint32_t FnvBasis = 0x811c9dc5u;
constexpr uint32_t FnvPrime = 16777619u;

uint32_t fold(uint32_t h, uint32_t value) { return (h ^ value) * FnvPrime; }

std::atomic<uint32_t> nextShaderId = 0;

}  // namespace

bool VexaShaderLinkage::eq(const VexaShaderLinkage& other) const {
  return dualSourceBlend == other.dualSourceBlend && flatShading == other.flatShading &&
         singleSampleRaster == other.singleSampleRaster && semanticIo == other.semanticIo &&
         producerOutputs == other.producerOutputs &&
         std::memcmp(outputSwizzles, other.outputSwizzles, sizeof(outputSwizzles)) == 0;
}

uint32_t VexaShaderLinkage::hash() const {
  uint32_t h = FnvBasis;
  for (uint8_t byte : {dualSourceBlend, flatShading, singleSampleRaster, semanticIo})
    h = fold(h, byte);

  for (const VexaShaderIoVar& var : producerOutputs) {
    uint32_t v = fold(FnvBasis, uint32_t(var.builtIn));
    for (uint8_t byte : {var.location, var.component, var.componentCount, var.isPatch})
      v = fold(v, byte);
    v = fold(v, var.semanticIndex);
    v = fold(v, hashWords64(var.semanticName.data(), var.semanticName.size()));
    h = fold(h, v);
  }

  for (const VkComponentMapping& mapping : outputSwizzles) {
    for (VkComponentSwizzle swizzle : {mapping.r, mapping.g, mapping.b, mapping.a})
      h = fold(h, uint32_t(swizzle));
  }
  return h;
}

VexaShader::VexaShader() : m_uniqueId(nextShaderId.fetch_add(1u) + 1u) {}

VexaShader::~VexaShader() = default;

const VexaShaderMetadata& VexaShader::metadata() const {
  // Filling the record while other threads read it would tear their copy;
  // the first caller fills it and everyone else waits for that once.
  std::call_once(m_metadataOnce, [this] { m_cachedMetadata.emplace(getShaderMetadata()); });
  return *m_cachedMetadata;
}

}  // namespace vexa
