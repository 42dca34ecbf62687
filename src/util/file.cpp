#include "util/file.h"

#include <windows.h>

#include <algorithm>

#include "util/utf.h"

namespace util {

namespace {

struct OpenMode {
  DWORD access;
  DWORD sharing;
  DWORD disposition;
};

OpenMode getOpenMode(FileFlags flags) {
  const bool read = flags.test(FileFlag::Read);
  const bool write = flags.test(FileFlag::Write);

  OpenMode mode = { };
  if (read)
    mode.access |= GENERIC_READ;
  if (write)
    mode.access |= GENERIC_WRITE;

  if (!flags.test(FileFlag::Exclusive)) {
    if (read)
      mode.sharing |= FILE_SHARE_READ;
    if (write)
      mode.sharing |= FILE_SHARE_WRITE;
  }

  // Neither Read nor Write leaves the disposition 0, which CreateFileW
  // rejects: such a file never opens.
  if (write)
    mode.disposition = flags.test(FileFlag::Truncate) ? CREATE_ALWAYS : OPEN_EXISTING;
  else if (read)
    mode.disposition = OPEN_EXISTING;
  return mode;
}

// ReadFile and WriteFile take 32-bit counts.
DWORD chunkSize(size_t remaining) {
  return DWORD(std::min<size_t>(remaining, MAXDWORD));
}

}  // namespace

Win32File::Win32File(const std::string& path, FileFlags flags)
: m_handle(INVALID_HANDLE_VALUE) {
  // The whole path is converted: cutting it to a fixed buffer would open,
  // or truncate, a different file. A NUL inside it would do the same.
  if (path.find('\0') != std::string::npos)
    return;

  OpenMode mode = getOpenMode(flags);
  HANDLE handle = CreateFileW(str::tows(path.c_str()).c_str(), mode.access, mode.sharing, nullptr, mode.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle)
    m_handle = handle;
}

Win32File::~Win32File() {
  if (isOpen())
    CloseHandle(m_handle);
}

bool Win32File::isOpen() {
  // INVALID_HANDLE_VALUE doubles as the current-process pseudo handle; it
  // must never reach a file function.
  return m_handle != INVALID_HANDLE_VALUE;
}

bool Win32File::seek(uint64_t offset, uint32_t method) {
  if (!isOpen())
    return false;

  LARGE_INTEGER distance;
  distance.QuadPart = LONGLONG(offset);
  return SetFilePointerEx(m_handle, distance, nullptr, method) != 0;
}

bool Win32File::read(uint64_t offset, size_t size, void* data) {
  if (!seek(offset, FILE_BEGIN))
    return false;

  auto* bytes = static_cast<uint8_t*>(data);
  while (size) {
    DWORD transferred = 0;
    if (!ReadFile(m_handle, bytes, chunkSize(size), &transferred, nullptr) || !transferred)
      return false;
    bytes += transferred;
    size -= transferred;
  }
  return true;
}

bool Win32File::writeAll(size_t size, const void* data) {
  auto* bytes = static_cast<const uint8_t*>(data);
  while (size) {
    DWORD transferred = 0;
    if (!WriteFile(m_handle, bytes, chunkSize(size), &transferred, nullptr) || !transferred)
      return false;
    bytes += transferred;
    size -= transferred;
  }
  return true;
}

bool Win32File::write(uint64_t offset, size_t size, const void* data) {
  return seek(offset, FILE_BEGIN) && writeAll(size, data);
}

bool Win32File::append(size_t size, const void* data) {
  return seek(0, FILE_END) && writeAll(size, data);
}

uint64_t Win32File::size() {
  LARGE_INTEGER size;
  if (!isOpen() || !GetFileSizeEx(m_handle, &size))
    return 0;
  return uint64_t(size.QuadPart);
}

bool Win32File::flush() {
  return isOpen() && FlushFileBuffers(m_handle);
}

File::File(const std::string& path, FileFlags flags)
: m_file(new Win32File(path, flags)) { }

bool File::open(const std::string& path, FileFlags flags) {
  m_file = nullptr;
  m_file = new Win32File(path, flags);
  return m_file->isOpen();
}

}  // namespace util
