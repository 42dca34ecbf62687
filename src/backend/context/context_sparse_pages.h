#pragma once

#include <cstdint>
#include <vector>

#include "backend/memory/paged_resource.h"
#include "backend/memory/sparse_page_pool.h"
#include "util/rc.h"

namespace vexa {

// Where the page bound at a destination page index comes from.
enum class VexaPageMappingKind : uint32_t {
  // The destination page stays as it is.
  Leave = 0,
  // The pool's page at the source index; none (an unbind) past the pages
  // the pool offers.
  Pool = 1,
  // The page the source resource has bound at the source index.
  Source = 2,
};

struct VexaPageMapping {
  VexaPageMappingKind kind = VexaPageMappingKind::Leave;
  uint32_t dstPage = 0;
  uint32_t srcPage = 0;
};

// A change of the memory pages behind a sparse resource.
struct VexaPageTableRequest {
  Rc<VexaPagedResource> dst;
  // Needed by Source mappings only.
  Rc<VexaPagedResource> src;
  // Needed by Pool mappings only.
  Rc<VexaSparsePagePool> pool;
  std::vector<VexaPageMapping> mappings;
};

// updatePageTable flag: the binds join the current submission batch
// instead of starting a new one.
constexpr uint32_t VexaPageTableKeepBatch = 1;

}  // namespace vexa
