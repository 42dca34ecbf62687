#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "backend/memory/resource_allocation.h"
#include "util/rc.h"

namespace vexa {

class VexaMemoryAllocator;
class VexaSparsePagePool;

// A counted reference to one page of a pool; both null is the empty
// reference, an unbound page. While it holds a page it counts once among
// its pool's users, so a shrink of the pool waits for it.
class VexaSparsePageRef {
public:
  VexaSparsePageRef() = default;
  // Takes both over without counting a user.
  VexaSparsePageRef(Rc<VexaSparsePagePool> pool, Rc<VexaResourceAllocation> page) noexcept
      : m_pool(std::move(pool)), m_page(std::move(page)) {}
  VexaSparsePageRef(const VexaSparsePageRef& other);
  VexaSparsePageRef(VexaSparsePageRef&& other) noexcept = default;
  VexaSparsePageRef& operator=(const VexaSparsePageRef& other);
  VexaSparsePageRef& operator=(VexaSparsePageRef&& other) noexcept;
  ~VexaSparsePageRef() { release(); }

  VexaSparsePagePool* pool() const { return m_pool.ptr(); }
  VexaResourceAllocation* page() const { return m_page.ptr(); }

private:
  void release() noexcept;

  Rc<VexaSparsePagePool> m_pool;
  Rc<VexaResourceAllocation> m_page;
};

// A supply of 64 KiB memory pages that page tables draw from. Pages are
// made only by `setCapacity`; a page handed out stays in the pool's list
// until its last user leaves, even when a shrink dropped it.
class VexaSparsePagePool : public RcObject {
public:
  explicit VexaSparsePagePool(VexaMemoryAllocator* allocator) : m_allocator(allocator) {}

  VexaSparsePagePool(const VexaSparsePagePool&) = delete;
  VexaSparsePagePool& operator=(const VexaSparsePagePool&) = delete;

  // The empty reference at or past the offered page count.
  VexaSparsePageRef acquirePage(uint32_t index);

  // Grows with new pages in memory order, or shrinks once no page is in
  // use. When the allocator runs out, the pool offers the pages it has.
  void setCapacity(uint32_t count);

  uint32_t pageCount() const;
  uint32_t userCount() const;
  // Pages held, surplus of a waiting shrink included.
  size_t heldPageCount() const;

  void addUser();
  void releaseUser();

private:
  VexaMemoryAllocator* m_allocator;
  mutable std::mutex m_mutex;
  uint32_t m_pageCount = 0;
  uint32_t m_userCount = 0;
  std::vector<Rc<VexaResourceAllocation>> m_pages;
};

}  // namespace vexa
