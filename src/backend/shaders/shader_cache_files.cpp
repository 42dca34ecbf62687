#include "backend/shaders/shader_cache_files.h"

#include <cstring>
#include <limits>

#include "backend/shaders/shader_cache_checksum.h"
#include "backend/shaders/shader_cache_env.h"
#include "backend/shaders/shader_cache_records.h"
#include "backend/shaders/shader_log.h"
#include "irkit/ir/builder.h"
#include "irkit/ir/serialize.h"
#include "irkit/ir/validator.h"

namespace vexa {

namespace {

constexpr char CacheMagic[4] = { 'V', 'E', 'X', 'A' };
// Bumped whenever what the records mean changes, not only their bytes, and
// whenever the legalized IR that a given input produces changes: a record
// holds the IR as the passes of its day left it, and a hit never runs them
// again, so an older entry would keep the faults those passes have since
// lost on every later run. v0.1 records typed constant buffers by size
// alone, while the modules lowered from the same IR make some of them
// storage buffers by count, so its layouts would not fit their pipelines;
// v0.2 holds IR legalized before 64-bit selectors, the widening of 8- and
// 16-bit ones and NonUniform on chained picks and on picks by a called
// function's parameter.
constexpr char CacheVersion[] = "v0.3";
constexpr uint16_t CacheVersionLength = 4;

// Offsets and sizes are 32-bit on disk, so the data file stays below
// 4 GiB; the metadata and layout records of one shader take far less than
// the margin.
constexpr uint64_t MaxCachedIrSize = std::numeric_limits<uint32_t>::max() - (1u << 24);

void info(const std::string& message) { logShaderMessage(LogLevel::Info, message); }

}  // namespace

bool VexaShaderCacheFiles::openBoth(::util::FileFlags flags) {
  const VexaShaderCacheEnv& facts = shaderCacheEnv();
  m_binFile = ::util::File(facts.openFile(fullPath(m_paths.binFile), flags));
  m_lutFile = ::util::File(facts.openFile(fullPath(m_paths.lutFile), flags));
  return m_binFile.isOpen() && m_lutFile.isOpen();
}

bool VexaShaderCacheFiles::openCacheFiles() {
  using ::util::FileFlag;
  if (!openBoth(FileFlag::Read | FileFlag::Write | FileFlag::Exclusive))
    return false;
  info("Found cache file: " + fullPath(m_paths.binFile));
  return true;
}

bool VexaShaderCacheFiles::createCacheFiles() {
  using ::util::FileFlag;
  const ::util::FileFlags flags = FileFlag::Write | FileFlag::Truncate | FileFlag::Exclusive;
  if (!openBoth(flags)) {
    if (!shaderCacheEnv().createDirectory(m_paths.directory)) {
      logShaderWarning("Failed to create directory: " + m_paths.directory);
      return false;
    }
    openBoth(flags);
  }
  if (!m_binFile.isOpen())
    logShaderWarning("Failed to create " + fullPath(m_paths.binFile) + ", disabling cache");
  if (!m_lutFile.isOpen())
    logShaderWarning("Failed to create " + fullPath(m_paths.lutFile) + ", disabling cache");
  if (!m_binFile.isOpen() || !m_lutFile.isOpen())
    return false;

  info("Created cache file: " + fullPath(m_paths.binFile));
  if (!writeHeader()) {
    logShaderWarning("Failed to write cache header: " + fullPath(m_paths.lutFile));
    return false;
  }
  return true;
}

bool VexaShaderCacheFiles::writeHeader() {
  VexaShaderCacheWriter writer(m_lutFile);
  return writer.writeBytes(CacheMagic, sizeof(CacheMagic)) && writer.write(CacheVersionLength) &&
         writer.writeBytes(CacheVersion, CacheVersionLength);
}

bool VexaShaderCacheFiles::readIndex(VexaShaderCacheIndex& index) {
  VexaShaderCacheReader reader(m_lutFile, 0);
  char magic[4];
  std::string version;
  if (!reader.readBytes(magic, sizeof(magic)) || !reader.readString(version)) {
    logShaderWarning("Failed to parse cache file header.");
    return false;
  }
  if (version != CacheVersion) {
    logShaderWarning("Cache was created with VEXA version " + version + ", but current version is " + CacheVersion +
         ". Discarding old cache.");
    return false;
  }

  while (reader.bytesLeft()) {
    VexaShaderCacheKey key;
    VexaShaderCacheEntry entry;
    if (!reader.readCacheKey(key) || !reader.read(entry)) {
      logShaderWarning("Failed to parse cache look-up table.");
      return false;
    }
    index.insert_or_assign(std::move(key), entry);
  }

  info("Cache: " + std::to_string(index.size()) + " shaders (" + formatShaderCacheSize(m_binFile.size()) + ")");
  return true;
}

std::optional<VexaShaderCacheEntry> VexaShaderCacheFiles::writeShaderData(std::span<const uint8_t> ir,
                                                                        const VexaShaderMetadata& metadata,
                                                                        const VexaBindingLayout& layout) {
  VexaShaderCacheEntry entry;
  entry.offset = m_binFile.size();
  if (ir.size() > MaxCachedIrSize || entry.offset > MaxCachedIrSize - ir.size())
    return std::nullopt;
  entry.irSize = uint32_t(ir.size());

  VexaShaderCacheWriter writer(m_binFile);
  if (!writer.writeBytes(ir.data(), ir.size()) || !writer.writeMetadata(metadata) || !writer.writeBindingLayout(layout))
    return std::nullopt;
  uint64_t end = m_binFile.size();
  if (end - entry.offset - entry.irSize > std::numeric_limits<uint32_t>::max())
    return std::nullopt;
  entry.metadataSize = uint32_t(end - entry.offset - entry.irSize);
  entry.checksum = computeWordChecksum(ir.data(), ir.size());
  return entry;
}

bool VexaShaderCacheFiles::writeIndexEntry(const std::string& name, const VexaIrShaderCreateInfo& createInfo,
                                           const VexaShaderCacheEntry& entry) {
  VexaShaderCacheWriter writer(m_lutFile);
  return writer.writeCacheKey(name, createInfo) && writer.write(entry);
}

bool VexaShaderCacheFiles::writeShader(const std::string& name, const VexaIrShaderCreateInfo& createInfo,
                                       std::span<const uint8_t> ir, const VexaShaderMetadata& metadata,
                                       const VexaBindingLayout& layout) {
  if (!isCacheableKey(name, createInfo) || !isCacheableMetadata(metadata) || !isCacheableLayout(layout) ||
      ir.size() > MaxCachedIrSize || m_binFile.size() > MaxCachedIrSize - ir.size()) {
    logShaderWarning("Shader " + name + " cannot be cached");
    return true;
  }
  std::optional<VexaShaderCacheEntry> entry = writeShaderData(ir, metadata, layout);
  return entry && writeIndexEntry(name, createInfo, *entry);
}

bool VexaShaderCacheFiles::loadShaderData(const VexaShaderCacheEntry& entry, VexaCachedShaderData& data) {
  VexaShaderCacheReader reader(m_binFile, entry.offset);
  // The size comes from the file: it is bounded by the bytes there before
  // anything is allocated.
  if (entry.irSize > reader.bytesLeft()) {
    logShaderWarning("Failed to read cached shader binary");
    return false;
  }
  data.ir.resize(entry.irSize);
  if (!reader.readBytes(data.ir.data(), data.ir.size())) {
    logShaderWarning("Failed to read cached shader binary");
    return false;
  }
  if (computeWordChecksum(data.ir.data(), data.ir.size()) != entry.checksum) {
    logShaderWarning("Checksum mismatch for cached shader");
    return false;
  }
  // A planted record can carry a matching checksum: the program must also
  // rebuild and pass the IR's own checks before the shader is trusted.
  irkit::ir::Builder program;
  if (!irkit::ir::Deserializer(data.ir.data(), entry.irSize).deserialize(program) ||
      !irkit::ir::Validator(program).validate()) {
    logShaderWarning("Failed to read cached shader binary");
    return false;
  }
  uint64_t recordStart = reader.position();
  if (!reader.readMetadata(data.metadata)) {
    logShaderWarning("Failed to read cached shader metadata");
    return false;
  }
  if (!reader.readBindingLayout(data.layout) || reader.position() - recordStart != entry.metadataSize) {
    logShaderWarning("Failed to read cached shader binding layout");
    return false;
  }
  return true;
}

void VexaShaderCacheFiles::flush() {
  m_binFile.flush();
  m_lutFile.flush();
}

}  // namespace vexa
