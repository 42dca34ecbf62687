#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "irkit/ir/ssa_def.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Per-def records in pages that double in size: 64 entries, then 64, 128,
// 256 and so on. A built-in shader has a hundred defs or so and every
// analysis builds its own table, so a fixed page of thousands of records
// made each generation allocate and clear most of a megabyte.
//
// On Windows pages stop growing at 16 KiB of records; further pages keep
// that size. Wine's heap gives the memory of larger freed blocks back to
// the system (measured: blocks of 32 KiB and more once many are freed, any
// block above about 100 KiB), and touching it again costs about 10 us per
// KiB, so a program of tens of thousands of defs paid for pages of
// megabytes in every pass and every copy of its Builder; blocks of 16 KiB
// it keeps. glibc does the opposite: it trims the top of its heap when
// small blocks free more than 128 KiB there, but after freeing a large
// mapped block it raises that limit, so elsewhere pages keep doubling.
// Records exist only up to the highest index the table covers: the unused
// end of the last page, up to half the table, is neither cleared nor copied,
// so its memory is never touched: every pass and Builder copy of a large
// program otherwise faulted in megabytes it never read. Pages never move
// while the table lives, so references to entries stay valid as it grows.
// Copies are deep: two tables never share a page.
template<typename T>
class SsaDefTable {
public:
  SsaDefTable() = default;

  // A table covering every def up to maxIndex, as analyses build them. It
  // and the copy delegate so that the destructor frees what a record whose
  // construction threw left behind.
  explicit SsaDefTable(uint32_t maxIndex)
  : SsaDefTable() {
    ensure(maxIndex);
  }

  SsaDefTable(const SsaDefTable& other)
  : SsaDefTable() {
    copyFrom(other);
  }

  SsaDefTable& operator=(const SsaDefTable& other) {
    if (this != &other) {
      clear();
      copyFrom(other);
    }
    return *this;
  }

  SsaDefTable(SsaDefTable&& other) noexcept
  : m_size(std::exchange(other.m_size, 0u)), m_pages(std::move(other.m_pages)) {
    other.m_pages.clear();
  }

  SsaDefTable& operator=(SsaDefTable&& other) noexcept {
    if (this != &other) {
      clear();
      m_size = std::exchange(other.m_size, 0u);
      m_pages = std::move(other.m_pages);
      other.m_pages.clear();
    }
    return *this;
  }

  ~SsaDefTable() {
    clear();
  }

  uint32_t getHighestIndex() const { return m_size ? m_size - 1u : 0u; }

  // Extends the table so that it covers index.
  void ensure(uint32_t index) {
    if (index < m_size)
      return;
    const uint32_t lastPage = getPage(index);
    m_pages.reserve(lastPage + 1u);
    while (m_pages.size() <= lastPage)
      m_pages.push_back(static_cast<T*>(::operator new(getPageBytes(m_pages.size()))));
    for (uint32_t page = getPage(m_size); page <= lastPage; page++) {
      const uint32_t start = getPageStart(page);
      const uint32_t end = std::min(index + 1u, start + getPageSize(page));
      std::uninitialized_value_construct_n(m_pages[page] + (m_size - start), end - m_size);
      m_size = end;
    }
  }

  // Records of defs newer than the table read as the default record.
  const T& operator[](SsaDef def) const {
    const uint32_t index = def.getId();
    if (index >= m_size)
      return defaultEntry();
    return at(index);
  }

  // Writing to a def beyond the table extends it first.
  T& operator[](SsaDef def) {
    const uint32_t index = def.getId();
    if (index >= m_size)
      ensure(index);
    return at(index);
  }

  // True when the def lies within what the table covers.
  bool contains(SsaDef def) const {
    return def.getId() < m_size;
  }

private:
  static constexpr uint32_t FirstPageBits = 6;
#ifdef _WIN32
  static constexpr uint32_t MaxPageBytes = 16u << 10;
#else
  static constexpr uint32_t MaxPageBytes = 1u << 30;
#endif

  // The largest page: the most entries, a power of two and at least the
  // first page's, that fit in MaxPageBytes.
  static constexpr uint32_t MaxPageBits = std::max<uint32_t>(FirstPageBits,
    uint32_t(std::bit_width(MaxPageBytes / sizeof(T))) - 1u);
  static constexpr uint32_t MaxPageSize = 1u << MaxPageBits;

  // The page that holds [MaxPageSize, 2 * MaxPageSize), the last that doubles.
  static constexpr uint32_t LastDoubledPage = MaxPageBits - FirstPageBits + 1u;

  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  // Records [0, m_size) exist; the rest of the pages is raw memory.
  uint32_t m_size = 0;
  util::small_vector<T*, 8> m_pages;

  // Page 0 holds indices [0, 64); page p >= 1 up to LastDoubledPage holds
  // [32 << p, 64 << p); the pages after it hold MaxPageSize entries each.
  static uint32_t getPage(uint32_t index) {
    if (index < 2u * MaxPageSize)
      return uint32_t(std::bit_width(index >> FirstPageBits));
    return LastDoubledPage + (index >> MaxPageBits) - 1u;
  }

  static uint32_t getPageStart(uint32_t page) {
    if (page <= LastDoubledPage)
      return page ? (32u << page) : 0u;
    return (page - LastDoubledPage + 1u) << MaxPageBits;
  }

  static uint32_t getPageSize(uint32_t page) {
    if (page <= LastDoubledPage)
      return page ? (32u << page) : (1u << FirstPageBits);
    return MaxPageSize;
  }

  static std::size_t getPageBytes(uint32_t page) {
    return std::size_t(getPageSize(page)) * sizeof(T);
  }

  T& at(uint32_t index) const {
    // The pages are the table's own; the const operator[] hands out const.
    const uint32_t page = getPage(index);
    return m_pages[page][index - getPageStart(page)];
  }

  // The pages of other with a copy of each of its records.
  void copyFrom(const SsaDefTable& other) {
    m_pages.reserve(other.m_pages.size());
    for (uint32_t page = 0; page < other.m_pages.size(); page++)
      m_pages.push_back(static_cast<T*>(::operator new(getPageBytes(page))));
    for (uint32_t page = 0; page < m_pages.size() && m_size < other.m_size; page++) {
      const uint32_t end = std::min(other.m_size, getPageStart(page) + getPageSize(page));
      std::uninitialized_copy_n(other.m_pages[page], end - m_size, m_pages[page]);
      m_size = end;
    }
  }

  void clear() {
    for (uint32_t page = 0; page < m_pages.size(); page++) {
      const uint32_t start = getPageStart(page);
      if (start < m_size)
        std::destroy_n(m_pages[page], std::min(m_size - start, getPageSize(page)));
      ::operator delete(m_pages[page]);
    }
    m_pages.clear();
    m_size = 0;
  }

  static const T& defaultEntry() {
    static const T entry = { };
    return entry;
  }
};

}
