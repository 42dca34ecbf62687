#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/rc.h"

namespace util {

enum class FileFlag : uint32_t {
  Read = 1,
  Write = 2,
  Truncate = 4,
  Exclusive = 8,
};

// A set of FileFlag bits.
class FileFlags {
public:
  constexpr FileFlags() = default;
  constexpr FileFlags(FileFlag flag)
  : m_bits(uint32_t(flag)) { }

  constexpr bool test(FileFlag flag) const { return (m_bits & uint32_t(flag)) != 0; }
  constexpr uint32_t bits() const { return m_bits; }

  friend constexpr FileFlags operator|(FileFlags a, FileFlags b) { return FileFlags(a.m_bits | b.m_bits); }

private:
  constexpr explicit FileFlags(uint32_t bits)
  : m_bits(bits) { }

  uint32_t m_bits = 0;
};

constexpr FileFlags operator|(FileFlag a, FileFlag b) {
  return FileFlags(a) | FileFlags(b);
}

// Binary file access for the backend's own files. Every operation reports
// failure by its result only; nothing throws and nothing is logged.
class FileIface {
public:
  virtual ~FileIface() = default;

  // Exactly size bytes at offset, or false (a short read is a failure).
  virtual bool read(uint64_t offset, size_t size, void* data) = 0;
  virtual bool write(uint64_t offset, size_t size, const void* data) = 0;
  virtual bool append(size_t size, const void* data) = 0;
  // The full size, 0 when unknown.
  virtual uint64_t size() = 0;
  virtual bool isOpen() = 0;
  virtual bool flush() = 0;

  void incRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  uint32_t decRef() { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
  std::atomic<uint32_t> m_refCount = { 0 };
};

class Win32File final : public FileIface {
public:
  // Opens path (UTF-8) with access, sharing and creation from flags; a file
  // that failed to open reports isOpen() false and fails every operation.
  Win32File(const std::string& path, FileFlags flags);
  ~Win32File() override;

  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  bool read(uint64_t offset, size_t size, void* data) override;
  bool write(uint64_t offset, size_t size, const void* data) override;
  bool append(size_t size, const void* data) override;
  uint64_t size() override;
  bool isOpen() override;
  bool flush() override;

private:
  bool seek(uint64_t offset, uint32_t method);
  bool writeAll(size_t size, const void* data);

  void* m_handle;
};

// The holder that callers keep: one reference to a file, or nothing.
class File {
public:
  File() = default;
  File(const std::string& path, FileFlags flags);
  // Holds a file opened elsewhere (any FileIface, not only a Win32 one).
  explicit File(vexa::Rc<FileIface> file);

  File(File&& other) noexcept = default;
  File& operator=(File&& other) noexcept;

  // Replaces the file held before; returns whether the new one opened.
  bool open(const std::string& path, FileFlags flags);

  bool read(uint64_t offset, size_t size, void* data);
  bool write(uint64_t offset, size_t size, const void* data);
  bool append(size_t size, const void* data);
  uint64_t size();
  bool isOpen();
  bool flush();

private:
  vexa::Rc<FileIface> m_file;
};

}  // namespace util
