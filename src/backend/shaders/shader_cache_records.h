#pragma once

#include <cstdint>
#include <string>

#include "backend/pipelines/binding_layout.h"
#include "backend/shaders/shader.h"
#include "backend/shaders/shader_cache_key.h"
#include "util/file.h"

namespace vexa {

// Appends the records of the cache files to one file, one append per
// field. Every writer stops at the first failed append and returns false.
class VexaShaderCacheWriter {
public:
  explicit VexaShaderCacheWriter(::util::File& file) : m_file(file) {}

  bool writeBytes(const void* data, size_t size) { return m_file.append(size, data); }
  template <typename T>
  bool write(T value) {
    return writeBytes(&value, sizeof(value));
  }
  bool writeString(const std::string& text);
  bool writeShaderIo(const VexaShaderIo& io);
  bool writeMetadata(const VexaShaderMetadata& metadata);
  bool writeBindingLayout(const VexaBindingLayout& layout);
  bool writeCacheKey(const std::string& name, const VexaIrShaderCreateInfo& createInfo);

private:
  ::util::File& m_file;
};

// Reads records at a running position. A reader stops at the first failed
// read, or at a value no writer produces, and returns false; counts read
// from the file never size more than the bytes left in it.
class VexaShaderCacheReader {
public:
  VexaShaderCacheReader(::util::File& file, uint64_t position) : m_file(file), m_position(position), m_end(file.size()) {}

  uint64_t position() const { return m_position; }
  uint64_t bytesLeft() const { return m_position < m_end ? m_end - m_position : 0; }

  bool readBytes(void* data, size_t size);
  template <typename T>
  bool read(T& value) {
    return readBytes(&value, sizeof(value));
  }
  bool readString(std::string& text);
  bool readShaderIo(VexaShaderIo& io);
  bool readMetadata(VexaShaderMetadata& metadata);
  bool readBindingLayout(VexaBindingLayout& layout);
  bool readCacheKey(VexaShaderCacheKey& key);
  bool readStreamOutputEntry(VexaIrStreamOutputEntry& entry);

private:
  ::util::File& m_file;
  uint64_t m_position;
  uint64_t m_end;
};

// Whether every field lies in the range the backend trusts; a record that
// fails is neither written nor loaded.
bool isCacheableMetadata(const VexaShaderMetadata& metadata);
bool isCacheableLayout(const VexaBindingLayout& layout);
// Strings within 65,535 bytes and a count the index can hold.
bool isCacheableKey(const std::string& name, const VexaIrShaderCreateInfo& createInfo);

}  // namespace vexa
