#include "util/file.h"

#include <utility>

namespace util {

File::File(vexa::Rc<FileIface> file)
: m_file(std::move(file)) { }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    m_file = nullptr;
    m_file = std::move(other.m_file);
  }
  return *this;
}

bool File::read(uint64_t offset, size_t size, void* data) {
  return m_file && m_file->read(offset, size, data);
}

bool File::write(uint64_t offset, size_t size, const void* data) {
  return m_file && m_file->write(offset, size, data);
}

bool File::append(size_t size, const void* data) {
  return m_file && m_file->append(size, data);
}

uint64_t File::size() {
  return m_file ? m_file->size() : 0;
}

bool File::isOpen() {
  return m_file && m_file->isOpen();
}

bool File::flush() {
  return m_file && m_file->flush();
}

}  // namespace util
