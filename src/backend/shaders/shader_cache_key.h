#pragma once

#include <cstdint>
#include <string>

#include "backend/shaders/ir_shader_create_info.h"

namespace vexa {

// The identity of a cached shader.
struct VexaShaderCacheKey {
  std::string name;
  VexaIrShaderCreateInfo createInfo;

  bool eq(const VexaShaderCacheKey& other) const;
  uint32_t hash() const;
};

// Where a cached shader's data lies in the data file.
struct VexaShaderCacheEntry {
  uint64_t offset = 0;
  uint32_t irSize = 0;
  uint32_t metadataSize = 0;
  uint64_t checksum = 0;
};
static_assert(sizeof(VexaShaderCacheEntry) == 24);

bool createInfoEq(const VexaIrShaderCreateInfo& a, const VexaIrShaderCreateInfo& b);
uint32_t createInfoHash(const VexaIrShaderCreateInfo& info);

struct VexaShaderCacheKeyHash {
  size_t operator()(const VexaShaderCacheKey& key) const { return key.hash(); }
};

struct VexaShaderCacheKeyEq {
  bool operator()(const VexaShaderCacheKey& a, const VexaShaderCacheKey& b) const { return a.eq(b); }
};

}  // namespace vexa
