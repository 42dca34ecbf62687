// Sparse binds of a submission point: replaced by key, merged in key order
// into as few Vulkan binds as the memory layout allows.

#include "backend/memory/sparse_bind_batch.h"

#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_device_functions.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

// Gathers sparse binds and timeline semaphores, then hands them to a queue as one
// VkBindSparseInfo. Pages are kept in ordered maps, so submit() meets them sorted by resource and
// position and has to compare a page only with the records just before it. It turns the entries
// into records, merges neighbours, copies out the plain Vulkan binds and groups those by resource.
// The Vulkan structures point into local vectors and into the batch's own semaphore vectors, so
// these must stay untouched until the call and its failure dump are done; reset() therefore comes
// last.
template <typename Handle>
struct SparseOpaqueRecord {
  Handle resource;
  VkSparseMemoryBind bind;
};

// Extends the last record when the range and, for bound memory, the memory
// continue it.
template <typename Handle>
void appendSparseBind(std::vector<SparseOpaqueRecord<Handle>>& records, Handle resource, VkDeviceSize offset,
                VkDeviceSize size, const VexaSparseMemorySlice& slice, VkSparseMemoryBindFlags flags) {
  if (!records.empty()) {
    SparseOpaqueRecord<Handle>& last = records.back();
    VkSparseMemoryBind& b = last.bind;
    // Pages of 65536 bytes at resource offsets 0 and 65536, on one memory object at 131072 and
    // 196608, become one bind of 131072 bytes. An unbind has no meaningful memory offset, so there
    // adjacency within the resource is enough.
    if (last.resource == resource && b.memory == slice.memory && b.flags == flags &&
        b.resourceOffset + b.size == offset && (!slice.memory || b.memoryOffset + b.size == slice.offset)) {
      b.size += size;
      return;
    }
  }
  records.push_back({resource, {offset, size, slice.memory, slice.offset, flags}});
}

struct SparseImageRecord {
  VkImage image;
  VkSparseImageMemoryBind bind;
  // Bytes of memory behind the box. The bind gives its size only in texels, so merging needs this
  // to know where the next tile's memory has to start.
  VkDeviceSize length;
};

// Grows `p` by `n` when they share subresource and memory and `n` continues
// `p` along x, then y, then z.
bool mergeTile(SparseImageRecord& p, const SparseImageRecord& n) {
  const VkSparseImageMemoryBind& a = p.bind;
  const VkSparseImageMemoryBind& b = n.bind;
  if (p.image != n.image || a.subresource.aspectMask != b.subresource.aspectMask ||
      a.subresource.mipLevel != b.subresource.mipLevel || a.subresource.arrayLayer != b.subresource.arrayLayer ||
      a.memory != b.memory || (a.memory && a.memoryOffset + p.length != b.memoryOffset))
    return false;
  VkSparseImageMemoryBind& g = p.bind;
  // Growing along one axis requires the other two to match in both offset and extent, so that the
  // union is again an exact box.
  if (a.offset.x + int32_t(a.extent.width) == b.offset.x && a.offset.y == b.offset.y &&
      a.extent.height == b.extent.height && a.offset.z == b.offset.z && a.extent.depth == b.extent.depth) {
    g.extent.width += b.extent.width;
  } else if (a.offset.x == b.offset.x && a.extent.width == b.extent.width &&
             a.offset.y + int32_t(a.extent.height) == b.offset.y && a.offset.z == b.offset.z &&
             a.extent.depth == b.extent.depth) {
    g.extent.height += b.extent.height;
  } else if (a.offset.x == b.offset.x && a.extent.width == b.extent.width && a.offset.y == b.offset.y &&
             a.extent.height == b.extent.height && a.offset.z + int32_t(a.extent.depth) == b.offset.z) {
    g.extent.depth += b.extent.depth;
  } else {
    return false;
  }
  // Unbinds are merged without comparing memory offsets, so their length is not kept up to date.
  if (g.memory)
    p.length += n.length;
  return true;
}

// One info per run of records of one resource, pointing into `binds`.
template <typename Info, typename Record, typename Bind>
std::vector<Info> groupSparseInfos(const std::vector<Record>& records, std::vector<Bind>& binds,
                             auto resourceOf) {
  // Index i must mean the same entry in both vectors, and `binds` must already be complete:
  // growing it later could reallocate and leave pBinds dangling.
  std::vector<Info> infos;
  for (size_t i = 0; i < records.size(); i++) {
    // Only neighbours are compared, which works because the maps order by handle first. Records of
    // resources A, A, B give two infos with counts 2 and 1, the second pointing at binds[2].
    if (i && resourceOf(records[i]) == resourceOf(records[i - 1])) {
      infos.back().bindCount++;
      continue;
    }
    Info info = {};
    resourceOf(info) = resourceOf(records[i]);
    info.bindCount = 1;
    info.pBinds = &binds[i];
    infos.push_back(info);
  }
  return infos;
}

}  // namespace

// Semaphore and value share an index, since submit() passes them to Vulkan as parallel arrays.
void VexaSparseBindBatch::addWaitSemaphore(VkSemaphore semaphore, uint64_t value) {
  m_waitSemaphores.push_back(semaphore);
  m_waitValues.push_back(value);
}

void VexaSparseBindBatch::addSignalSemaphore(VkSemaphore semaphore, uint64_t value) {
  m_signalSemaphores.push_back(semaphore);
  m_signalValues.push_back(value);
}

// Only the same buffer, offset and size replace an earlier slice; the same offset with another
// size is a separate entry.
void VexaSparseBindBatch::bindBufferPage(const VexaSparseBufferPageKey& key, const VexaSparseMemorySlice& slice) {
  m_bufferBinds[key] = slice;
}

void VexaSparseBindBatch::bindImagePage(const VexaSparseImageTileKey& key, const VexaSparseMemorySlice& slice) {
  m_imageBinds[key] = slice;
}

void VexaSparseBindBatch::bindImageOpaquePage(const VexaSparseOpaquePageKey& key,
                                              const VexaSparseMemorySlice& slice) {
  // The entry keeps the key it was first stored with. A range queued with the metadata flag and
  // bound again with flags 0 gets the new memory but still goes out with the metadata flag.
  m_opaqueBinds.insert_or_assign(m_opaqueBinds.try_emplace(key).first->first, slice);
}

// Semaphores alone count as content, because a wait or signal affects the queue even without
// binds.
bool VexaSparseBindBatch::empty() const {
  return m_bufferBinds.empty() && m_imageBinds.empty() && m_opaqueBinds.empty() && m_waitSemaphores.empty() &&
         m_signalSemaphores.empty();
}

// No lock is taken here, and Vulkan requires access to a queue to be externally synchronised, so
// callers must serialise their use of `queue`.
VkResult VexaSparseBindBatch::submit(const VexaDeviceFunctions& vkd, VkQueue queue) {
  std::vector<SparseOpaqueRecord<VkBuffer>> bufferRecords;
  for (const auto& [key, slice] : m_bufferBinds)
    appendSparseBind(bufferRecords, key.buffer, key.offset, key.size, slice, 0);
  std::vector<SparseOpaqueRecord<VkImage>> opaqueRecords;
  for (const auto& [key, slice] : m_opaqueBinds)
    appendSparseBind(opaqueRecords, key.image, key.offset, key.size, slice, key.flags);

  std::vector<SparseImageRecord> imageRecords;
  for (const auto& [key, slice] : m_imageBinds) {
    SparseImageRecord next = {key.image, {key.subresource, key.offset, key.extent, slice.memory, slice.offset, 0},
                        slice.length};
    // A grown record tries the one before it, so tiles join into rows,
    // rows into rectangles and rectangles into boxes.
    while (!imageRecords.empty() && mergeTile(imageRecords.back(), next)) {
      // Take four 128x128 tiles in a 2x2 block on consecutive memory. The first two form a 256x128
      // row; the third differs in width and is pushed alone. The fourth joins the third into a
      // second row, which is popped and then joins the first as 256x256.
      next = imageRecords.back();
      imageRecords.pop_back();
    }
    imageRecords.push_back(next);
  }

  // Vulkan reads tightly packed arrays of binds, so they are copied out of the records in the same
  // order, which groupSparseInfos() relies on.
  std::vector<VkSparseMemoryBind> bufferBinds;
  for (const auto& r : bufferRecords)
    bufferBinds.push_back(r.bind);
  std::vector<VkSparseMemoryBind> opaqueBinds;
  for (const auto& r : opaqueRecords)
    opaqueBinds.push_back(r.bind);
  std::vector<VkSparseImageMemoryBind> imageBinds;
  for (const auto& r : imageRecords)
    imageBinds.push_back(r.bind);

  // Records hold the handle in `resource` and Vulkan's info in `buffer`. Returning a reference
  // lets groupSparseInfos() read the one and assign the other through a single accessor.
  auto bufferOf = [](auto& r) -> auto& {
    if constexpr (requires { r.resource; })
      return r.resource;
    else
      return r.buffer;
  };
  // Opaque records take the first branch; tile records and both image infos have an `image` member
  // and take the second.
  auto imageOf = [](auto& r) -> auto& {
    if constexpr (requires { r.resource; })
      return r.resource;
    else
      return r.image;
  };
  const auto bufferInfos = groupSparseInfos<VkSparseBufferMemoryBindInfo>(bufferRecords, bufferBinds, bufferOf);
  const auto opaqueInfos = groupSparseInfos<VkSparseImageOpaqueMemoryBindInfo>(opaqueRecords, opaqueBinds, imageOf);
  const auto imageInfos = groupSparseInfos<VkSparseImageMemoryBindInfo>(imageRecords, imageBinds, imageOf);

  VkTimelineSemaphoreSubmitInfo values = {};
  values.sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO;
  values.waitSemaphoreValueCount = uint32_t(m_waitValues.size());
  values.pWaitSemaphoreValues = m_waitValues.data();
  values.signalSemaphoreValueCount = uint32_t(m_signalValues.size());
  values.pSignalSemaphoreValues = m_signalValues.data();
  VkBindSparseInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BIND_SPARSE_INFO;
  const bool timelines = !m_waitSemaphores.empty() || !m_signalSemaphores.empty();
  info.pNext = timelines ? &values : nullptr;
  info.waitSemaphoreCount = uint32_t(m_waitSemaphores.size());
  info.pWaitSemaphores = m_waitSemaphores.data();
  info.bufferBindCount = uint32_t(bufferInfos.size());
  info.pBufferBinds = bufferInfos.data();
  info.imageOpaqueBindCount = uint32_t(opaqueInfos.size());
  info.pImageOpaqueBinds = opaqueInfos.data();
  info.imageBindCount = uint32_t(imageInfos.size());
  info.pImageBinds = imageInfos.data();
  info.signalSemaphoreCount = uint32_t(m_signalSemaphores.size());
  info.pSignalSemaphores = m_signalSemaphores.data();

  // No fence is passed; a signal semaphore added to the batch can tell when the binds have
  // finished.
  const VkResult result = vkd.vkQueueBindSparse(queue, 1, &info, VK_NULL_HANDLE);
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Sparse binding failed: ", result));
    Logger::err(describeBindSparseInfo(info, timelines ? &values : nullptr));
  }
  reset();
  return result;
}

// Forgets the handles only; no semaphore or memory is destroyed here.
void VexaSparseBindBatch::reset() {
  m_waitValues.clear();
  m_waitSemaphores.clear();
  m_signalValues.clear();
  m_signalSemaphores.clear();
  m_bufferBinds.clear();
  m_imageBinds.clear();
  m_opaqueBinds.clear();
}

}  // namespace vexa
