/*
 * Compares and hashes shader cache keys, so that a hash map can find a shader by its name and
 * create info. Equality and hash pack the six leading create-info fields through the same helper
 * and then cover the same remaining fields, so equal keys hash alike. The 32-bit hash only narrows
 * the search; equality decides a hit.
 */
#include "backend/shaders/shader_cache_key.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "backend/shaders/shader_cache_checksum.h"

namespace vexa {

namespace {

constexpr uint32_t KeyFnvBasis = 0x811c9dc5u;
constexpr uint32_t KeyFnvPrime = 16777619u;

// The first six fields as three little-endian words; the struct keeps them
// first and unpadded.
struct CreateInfoWords {
  uint64_t words[3];
};

CreateInfoWords getCreateInfoWords(const VexaIrShaderCreateInfo& info) {
  // Each pair goes low half first: flags 1 and spirvFlags 2 give 0x0000000200000001.
  const uint32_t fields[6] = { info.flags, info.spirvFlags, info.maxUniformBufferSize,
                               uint32_t(info.spirvLimit), info.missingFeatures, info.bufferLoweringThreshold };
  CreateInfoWords result;
  for (uint32_t i = 0; i < 3; i++)
    result.words[i] = uint64_t(fields[2 * i]) | (uint64_t(fields[2 * i + 1]) << 32);
  return result;
}

// The shifts of the running value make the order of the fields count, not just their values.
uint32_t combineEntryField(uint32_t e, uint32_t v) { return e ^ (v + 0x9e3779b9u + (e << 6) + (e >> 2)); }

}  // namespace

bool createInfoEq(const VexaIrShaderCreateInfo& a, const VexaIrShaderCreateInfo& b) {
  CreateInfoWords wordsA = getCreateInfoWords(a);
  CreateInfoWords wordsB = getCreateInfoWords(b);
  // The packed words have no padding, so comparing their bytes is exact. Equal list sizes let the
  // loop below index both lists.
  if (std::memcmp(wordsA.words, wordsB.words, sizeof(wordsA.words)) != 0 ||
      a.flatInputMask != b.flatInputMask || a.rasterStream != b.rasterStream ||
      a.streamOutputs.size() != b.streamOutputs.size())
    return false;
  for (size_t i = 0; i < a.streamOutputs.size(); i++) {
    const VexaIrStreamOutputEntry& x = a.streamOutputs[i];
    const VexaIrStreamOutputEntry& y = b.streamOutputs[i];
    if (x.semanticName != y.semanticName || x.semanticIndex != y.semanticIndex || x.componentMask != y.componentMask ||
        x.stream != y.stream || x.buffer != y.buffer || x.offset != y.offset || x.stride != y.stride)
      return false;
  }
  return true;
}

uint32_t createInfoHash(const VexaIrShaderCreateInfo& info) {
  CreateInfoWords words = getCreateInfoWords(info);
  uint32_t x = uint32_t(computeWordChecksum(words.words, sizeof(words.words)));
  uint32_t h = KeyFnvBasis;
  h = (h ^ x) * KeyFnvPrime;
  h = (h ^ info.flatInputMask) * KeyFnvPrime;
  h = (h ^ uint32_t(info.rasterStream)) * KeyFnvPrime;
  for (const VexaIrStreamOutputEntry& entry : info.streamOutputs) {
    // std::hash may differ between standard libraries. That is harmless while the hash stays in
    // memory: index records hold the fields themselves, and the map hashes them again on load.
    uint32_t e = uint32_t(std::hash<std::string_view>()(entry.semanticName));
    for (uint32_t v : { uint32_t(entry.semanticIndex), uint32_t(entry.componentMask), uint32_t(entry.stream),
                        uint32_t(entry.buffer), uint32_t(entry.offset), uint32_t(entry.stride) })
      e = combineEntryField(e, v);
    h = (h ^ e) * KeyFnvPrime;
  }
  return h;
}

bool VexaShaderCacheKey::eq(const VexaShaderCacheKey& other) const {
  return name == other.name && createInfoEq(createInfo, other.createInfo);
}

uint32_t VexaShaderCacheKey::hash() const {
  uint32_t n = uint32_t(computeWordChecksum(name.data(), name.size()));
  // Multiplication binds tighter than ^, so this is two FNV-1a rounds, the name's and then the
  // create info's.
  return ((KeyFnvBasis ^ n) * KeyFnvPrime ^ createInfoHash(createInfo)) * KeyFnvPrime;
}

}  // namespace vexa
