// Pages for sparse resources, counted by their users so that a shrink
// never frees memory a page table still binds.

#include "backend/memory/sparse_page_pool.h"

#include <algorithm>

#include "backend/memory/memory_allocator.h"

namespace vexa {

VexaSparsePageRef::VexaSparsePageRef(const VexaSparsePageRef& other) : m_pool(other.m_pool), m_page(other.m_page) {
  if (m_page)
    m_pool->addUser();
}

VexaSparsePageRef& VexaSparsePageRef::operator=(const VexaSparsePageRef& other) {
  if (this == &other)
    return *this;
  // The new page is counted before the old one is let go; between two pages of one pool with 2
  // users the count goes to 3, then back to 2.
  if (other.m_page)
    other.m_pool->addUser();
  release();
  m_pool = other.m_pool;
  m_page = other.m_page;
  return *this;
}

VexaSparsePageRef& VexaSparsePageRef::operator=(VexaSparsePageRef&& other) noexcept {
  if (this == &other)
    return *this;
  // Only the old page gives up its user; the incoming one brings its count along.
  release();
  m_pool = std::move(other.m_pool);
  m_page = std::move(other.m_page);
  return *this;
}

void VexaSparsePageRef::release() noexcept {
  if (m_page)
    m_pool->releaseUser();
  m_page = nullptr;
  // The pool goes last, since releaseUser and its mutex need it alive.
  m_pool = nullptr;
}

VexaSparsePageRef VexaSparsePagePool::acquirePage(uint32_t index) {
  std::lock_guard lock(m_mutex);
  // Tested against the offered count, not the list size: after a waiting shrink from 8 to 4, index
  // 5 is still held but no longer handed out.
  if (index >= m_pageCount)
    return VexaSparsePageRef();
  // Counted here because the lock is already held and addUser would take it again.
  m_userCount++;
  return VexaSparsePageRef(Rc<VexaSparsePagePool>(this), m_pages[index]);
}

void VexaSparsePagePool::setCapacity(uint32_t count) {
  std::lock_guard lock(m_mutex);
  if (count < m_pageCount) {
    // With users left, only the offered count drops now; releaseUser trims the list later.
    if (!m_userCount)
      m_pages.resize(count);
    m_pageCount = count;
    return;
  }
  // Pages of a waiting shrink come back into use before new ones are made.
  const uint32_t kept = uint32_t(std::min<size_t>(m_pages.size(), count));
  std::vector<Rc<VexaResourceAllocation>> fresh;
  // With 8 pages held and a count of 10, two are made; if the second fails, the pool offers 9.
  for (uint32_t i = kept; i < count; i++) {
    Rc<VexaResourceAllocation> page = m_allocator->createSparsePage();
    if (!page)
      break;
    fresh.push_back(std::move(page));
  }
  // Only new pages are sorted, so kept pages hold their indices.
  std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) {
    if (a->memory() != b->memory())
      return uint64_t(a->memory()) < uint64_t(b->memory());
    return a->bindOffset() < b->bindOffset();
  });
  m_pages.resize(kept);
  for (Rc<VexaResourceAllocation>& page : fresh)
    m_pages.push_back(std::move(page));
  m_pageCount = kept + uint32_t(fresh.size());
}

uint32_t VexaSparsePagePool::pageCount() const {
  std::lock_guard lock(m_mutex);
  return m_pageCount;
}

uint32_t VexaSparsePagePool::userCount() const {
  std::lock_guard lock(m_mutex);
  return m_userCount;
}

size_t VexaSparsePagePool::heldPageCount() const {
  std::lock_guard lock(m_mutex);
  return m_pages.size();
}

void VexaSparsePagePool::addUser() {
  std::lock_guard lock(m_mutex);
  m_userCount++;
}

void VexaSparsePagePool::releaseUser() {
  std::lock_guard lock(m_mutex);
  // Without a waiting shrink both sizes match and nothing is dropped.
  if (--m_userCount == 0)
    m_pages.resize(m_pageCount);
}

}  // namespace vexa
