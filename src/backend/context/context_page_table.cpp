// Sparse residency in the command stream: page-table changes become binds
// of the list's sparse batch, and a new sparse image gets its metadata
// memory before first use.

#include <vector>

#include "backend/context/context.h"
#include "backend/memory/sparse_page_binds.h"
#include "backend/memory/sparse_page_map.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

void VexaContext::updatePageTable(const VexaPageTableRequest& request, uint32_t flags) {
  if (!(flags & VexaPageTableKeepBatch))
    flushSubmissionBatch();

  VexaSparsePageMap* dstMap = request.dst ? request.dst->getPageMap() : nullptr;
  if (!dstMap) {
    Logger::err("VexaContext::updatePageTable: The destination is not a sparse resource");
    return;
  }
  const VexaSparsePageMap* srcMap = request.src ? request.src->getPageMap() : nullptr;

  // Every page is taken before any slot changes, so a request that moves
  // pages around one resource reads its table as it was. Indices come from
  // the caller: one past a table names no page and is never read.
  struct TakenPage {
    uint32_t dstPage;
    VexaSparsePageRef ref;
  };
  std::vector<TakenPage> taken;
  taken.reserve(request.mappings.size());
  uint32_t skipped = 0;
  const VexaPageMapping* firstSkipped = nullptr;
  for (const VexaPageMapping& mapping : request.mappings) {
    if (mapping.kind == VexaPageMappingKind::Leave)
      continue;
    const bool fromPool = mapping.kind == VexaPageMappingKind::Pool && request.pool;
    const bool fromSource =
        mapping.kind == VexaPageMappingKind::Source && srcMap && mapping.srcPage < srcMap->pageCount();
    if (mapping.dstPage >= dstMap->pageCount() || (!fromPool && !fromSource)) {
      if (!skipped++)
        firstSkipped = &mapping;
      continue;
    }
    taken.push_back({mapping.dstPage, fromPool ? request.pool->acquirePage(mapping.srcPage)
                                               : srcMap->getMapping(mapping.srcPage)});
  }
  if (skipped) {
    Logger::warn(str::format("VexaContext::updatePageTable: Skipped ", skipped, " of ", request.mappings.size(),
                             " page mappings naming no page, the first of kind ", uint32_t(firstSkipped->kind),
                             " from page ", firstSkipped->srcPage, " to page ", firstSkipped->dstPage));
  }
  if (taken.empty())
    return;

  VexaSparseBindBatch& batch = m_cmdList->getSparseBindBatch();
  for (TakenPage& page : taken) {
    queueSparsePageBind(batch, *dstMap, page.dstPage, page.ref.page());
    dstMap->updateMapping(*m_cmdList, page.dstPage, std::move(page.ref));
  }
  m_cmdList->trackResource(request.dst.ptr(), VexaAccess::Write);
}

void VexaContext::initSparseImage(VexaImage& image) {
  const VexaResourceAllocation* storage = image.storage().ptr();
  const VexaSparsePageMap* map = storage ? storage->sparsePageMap() : nullptr;
  // Vulkan binds no memory to a sparse image at creation: its metadata
  // reaches it here, in the binds that run before the list's work.
  if (map && map->layout().metadataPageCount) {
    queueSparseMetadataBinds(m_cmdList->getSparseBindBatch(), *m_device->vkd(), image.handle(),
                             image.info().numLayers, *storage);
  }

  const VkImageSubresourceRange range = wholeImageRange(image);
  const VexaImageCreateInfo& info = image.info();
  accessImage(VexaCmdBuffer::Init, image, range, VK_IMAGE_LAYOUT_UNDEFINED, 0, 0, info.layout, info.stages,
              info.access);
  image.setRangeLayout(range, info.layout);
  m_cmdList->trackResource(&image, VexaAccess::Write);
}

}  // namespace vexa
