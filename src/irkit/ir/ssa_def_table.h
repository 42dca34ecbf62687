#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "irkit/ir/ssa_def.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Per-def records in pages of 4096 entries. Pages never move while the table
// lives, so references to entries stay valid as it grows. Copies are deep:
// two tables never share a page.
template<typename T>
class SsaDefTable {
  using Page = std::array<T, SsaDef::PageSize>;

public:
  SsaDefTable() {
    m_pages.push_back(std::make_unique<Page>());
  }

  // A table covering every def up to maxIndex, as analyses build them.
  explicit SsaDefTable(uint32_t maxIndex)
  : SsaDefTable() {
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
    if (index <= m_highestIndex && m_pages.size() > (index >> SsaDef::PageBits))
      return;
    while (m_pages.size() <= (index >> SsaDef::PageBits))
      m_pages.push_back(std::make_unique<Page>());
    if (index > m_highestIndex)
      m_highestIndex = index;
  }

  // Records of defs newer than the table read as the default record.
  const T& operator[](SsaDef def) const {
    if (def.getId() > m_highestIndex || def.getPage() >= m_pages.size())
      return defaultEntry();
    return (*m_pages[def.getPage()])[def.getSlot()];
  }

  // Writing to a def beyond the table extends it first.
  T& operator[](SsaDef def) {
    ensure(def.getId());
    return (*m_pages[def.getPage()])[def.getSlot()];
  }

  // True when the def lies within what the table covers.
  bool contains(SsaDef def) const {
    return def.getId() <= m_highestIndex && def.getPage() < m_pages.size();
  }

private:
  uint32_t m_highestIndex = 0;
  util::small_vector<std::unique_ptr<Page>, 16> m_pages;

  void copyPagesFrom(const SsaDefTable& other) {
    m_pages.reserve(other.m_pages.size());
    for (const auto& page : other.m_pages)
      m_pages.push_back(std::make_unique<Page>(*page));
  }

  static const T& defaultEntry() {
    static const T entry = { };
    return entry;
  }
};

}
