#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/pipelines/binding_layout.h"
#include "backend/shaders/shader.h"
#include "backend/shaders/shader_cache_key.h"
#include "backend/shaders/shader_cache_paths.h"
#include "util/file.h"

namespace vexa {

using VexaShaderCacheIndex =
  std::unordered_map<VexaShaderCacheKey, VexaShaderCacheEntry, VexaShaderCacheKeyHash, VexaShaderCacheKeyEq>;

// What a data record holds besides the key.
struct VexaCachedShaderData {
  std::vector<uint8_t> ir;
  VexaShaderMetadata metadata;
  VexaBindingLayout layout;
};

// The index and data files of the shader cache. The caller serialises
// every operation (the cache's state lock).
class VexaShaderCacheFiles {
public:
  explicit VexaShaderCacheFiles(VexaShaderCachePaths paths) : m_paths(std::move(paths)) {}

  const VexaShaderCachePaths& paths() const { return m_paths; }

  // Both existing files, for reading and writing, not shared.
  bool openCacheFiles();
  // Both files anew, with the index header.
  bool createCacheFiles();
  // Header and records into index; records read before a damaged one stay.
  bool readIndex(VexaShaderCacheIndex& index);

  // Appends one data record; no entry when an append fails or the data
  // file would pass 4 GiB.
  std::optional<VexaShaderCacheEntry> writeShaderData(std::span<const uint8_t> ir, const VexaShaderMetadata& metadata,
                                                      const VexaBindingLayout& layout);
  bool writeIndexEntry(const std::string& name, const VexaIrShaderCreateInfo& createInfo,
                       const VexaShaderCacheEntry& entry);
  // The data record, then the index record. A shader the files cannot
  // express, or whose records a later load would refuse, is skipped with a
  // warning and counts as written; false only when a write failed.
  bool writeShader(const std::string& name, const VexaIrShaderCreateInfo& createInfo, std::span<const uint8_t> ir,
                   const VexaShaderMetadata& metadata, const VexaBindingLayout& layout);
  // The record of entry, checksum and field ranges checked; logs the cause
  // of a failure.
  bool loadShaderData(const VexaShaderCacheEntry& entry, VexaCachedShaderData& data);

  void flush();

private:
  std::string fullPath(const std::string& name) const { return m_paths.directory + "\\" + name; }
  bool openBoth(::util::FileFlags flags);
  bool writeHeader();

  VexaShaderCachePaths m_paths;
  ::util::File m_lutFile;
  ::util::File m_binFile;
};

}  // namespace vexa
