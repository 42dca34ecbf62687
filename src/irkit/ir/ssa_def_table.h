#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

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
// mapped block it raises that limit, so elsewhere pages keep doubling. Pages never move while the table lives, so
// references to entries stay valid as it grows. Copies are deep: two tables
// never share a page.
template<typename T>
class SsaDefTable {
public:
  SsaDefTable() = default;

  // A table covering every def up to maxIndex, as analyses build them.
  explicit SsaDefTable(uint32_t maxIndex) {
    ensure(maxIndex);
  }

  SsaDefTable(const SsaDefTable& other)
  : m_highestIndex(other.m_highestIndex) {
    copyPagesFrom(other);
  }

  SsaDefTable& operator=(const SsaDefTable& other) {
    if (this != &other) {
      m_pages.clear();
      copyPagesFrom(other);
      m_highestIndex = other.m_highestIndex;
    }
    return *this;
  }

  SsaDefTable(SsaDefTable&&) noexcept = default;
  SsaDefTable& operator=(SsaDefTable&&) noexcept = default;

  uint32_t getHighestIndex() const { return m_highestIndex; }

  // Extends the table so that it covers index.
  void ensure(uint32_t index) {
    const uint32_t page = getPage(index);
    while (m_pages.size() <= page)
      m_pages.push_back(std::make_unique<T[]>(getPageSize(m_pages.size())));
    if (index > m_highestIndex)
      m_highestIndex = index;
  }

  // Records of defs newer than the table read as the default record.
  const T& operator[](SsaDef def) const {
    const uint32_t index = def.getId();
    const uint32_t page = getPage(index);
    if (index > m_highestIndex || page >= m_pages.size())
      return defaultEntry();
    return m_pages[page][index - getPageStart(page)];
  }

  // Writing to a def beyond the table extends it first.
  T& operator[](SsaDef def) {
    const uint32_t index = def.getId();
    const uint32_t page = getPage(index);
    if (index > m_highestIndex || page >= m_pages.size())
      ensure(index);
    return m_pages[page][index - getPageStart(page)];
  }

  // True when the def lies within what the table covers.
  bool contains(SsaDef def) const {
    return def.getId() <= m_highestIndex && getPage(def.getId()) < m_pages.size();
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

  uint32_t m_highestIndex = 0;
  util::small_vector<std::unique_ptr<T[]>, 8> m_pages;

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

  void copyPagesFrom(const SsaDefTable& other) {
    m_pages.reserve(other.m_pages.size());
    for (uint32_t page = 0; page < other.m_pages.size(); page++) {
      const uint32_t size = getPageSize(page);
      auto copy = std::make_unique_for_overwrite<T[]>(size);
      std::copy(other.m_pages[page].get(), other.m_pages[page].get() + size, copy.get());
      m_pages.push_back(std::move(copy));
    }
  }

  static const T& defaultEntry() {
    static const T entry = { };
    return entry;
  }
};

}
