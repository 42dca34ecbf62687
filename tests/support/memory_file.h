#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "util/file.h"

namespace vexa::test {

// A file held in memory, shared by reference so a test can reopen "the
// same file" or look at its bytes. Appends past failAppendsAfter fail, as a
// full disk would.
class MemoryFile final : public util::FileIface {
public:
  explicit MemoryFile(std::vector<uint8_t> bytes = {})
  : bytes(std::move(bytes)) { }

  bool read(uint64_t offset, size_t size, void* data) override {
    if (offset > bytes.size() || size > bytes.size() - offset)
      return false;
    if (size)
      std::memcpy(data, bytes.data() + offset, size);
    return true;
  }

  bool write(uint64_t offset, size_t size, const void* data) override {
    if (offset > bytes.size())
      return false;
    if (offset + size > bytes.size())
      bytes.resize(offset + size);
    if (size)
      std::memcpy(bytes.data() + offset, data, size);
    return true;
  }

  bool append(size_t size, const void* data) override {
    if (appendCount++ >= failAppendsAfter)
      return false;
    return write(bytes.size(), size, data);
  }

  uint64_t size() override { return bytes.size(); }
  bool isOpen() override { return true; }
  bool flush() override {
    flushCount++;
    return true;
  }

  std::vector<uint8_t> bytes;
  uint64_t failAppendsAfter = UINT64_MAX;
  uint64_t appendCount = 0;
  // Read by tests while a writer thread flushes.
  std::atomic<uint32_t> flushCount = 0;
};

}  // namespace vexa::test
