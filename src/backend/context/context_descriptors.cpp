// The buffer and heap binding models: sets are appended to the descriptor
// copy worker's batches, which assemble them into the command list's
// current resource descriptor range while recording goes on.

#include <algorithm>

#include "backend/context/context.h"
#include "backend/context/context_binding_rules.h"
#include "backend/context/context_dirty_lanes.h"
#include "backend/context/context_flag_sets.h"
#include "backend/memory/descriptor_size_source.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

// Stands in for a binding type no set holds a descriptor of.
const VexaDescriptor UnwrittenDescriptor = {};

// Places descriptor sets in the command list's current range and tells the shaders where they are.
// updateDescriptorMemorySets drives this: it makes sure there is room, taking a new range through
// renewDescriptorRange if needed, appends each dirty set and then records the offsets.
// appendDescriptorSet only reserves the memory and queues an entry, which the copy worker turns
// into descriptors later. The list's submission therefore has to wait for the worker, which
// handOverDescriptorBatches arranges. The worker made in createDescriptorStorage has to exist
// before sets are appended.
bool describedInSets(uint32_t type) {
  // Relies on the order of Vulkan's enum, where these types run from 2 to 7. Plain samplers (0),
  // combined image samplers (1) and the dynamic buffer types (8 and 9) fall outside.
  return type >= VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE && type <= VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

}  // namespace

void VexaContext::createDescriptorStorage() {
  const VexaDescriptorSizeInfo& sizes = m_objects->descriptorSizes;
  m_resourceDescriptorHeap = new VexaResourceDescriptorHeap<VexaDevice>(
      m_device, resourceHeapInfo(VexaDescriptorSizeSource::fromDevice(*m_device), sizes));
  m_descriptorCopyWorker = std::make_unique<VexaDescriptorCopyWorker>(VexaDescriptorWorkerInfo::fromDevice(*m_device));
}

void VexaContext::handOverDescriptorBatches() {
  if (!m_descriptorCopyWorker)
    return;
  // Closes the current batch even if it is partly filled, so that its entries belong to the count
  // read next.
  m_descriptorCopyWorker->nextBatch();
  // The list's sets are assembled only once the worker has processed
  // every batch handed over so far.
  const uint64_t handedOver = m_descriptorCopyWorker->submittedCount();
  // If 5 batches were handed over and the worker has finished 3, the submission waits for the
  // value 5. A worker that has caught up needs no wait.
  if (m_descriptorCopyWorker->processed()->value() < handedOver)
    m_cmdList->setSubmitWaitSignal(m_descriptorCopyWorker->processed(), handedOver);
}

bool VexaContext::renewDescriptorRange(const VexaPipelineLayout& layout) {
  // Sets written earlier lie in the old range, so everything counts as dirty and is written again
  // into the new one.
  m_descriptorDirty |= VexaDescriptorDirtyAll;
  m_flags.set(VexaContextFlag::DirtyDescriptorSets);
  if (!m_cmdList->nextResourceDescriptorRange())
    return false;
  const VexaResourceDescriptorRange<VexaDevice>& range = *m_cmdList->descriptorRange();
  // Even an unused range is too small here, so asking for yet another would not help.
  if (range.allocated + layout.getDescriptorMemorySize() > range.size())
    throw VexaError(str::format("A fresh descriptor range of ", range.size(), " bytes cannot hold the ",
                                layout.getDescriptorMemorySize(), " bytes of one draw"));
  // Taking a range binds the descriptor buffers anew, which drops the
  // sampler buffer's set.
  if (m_features.test(VexaContextFeature::DescriptorBufferModel) && layout.usesSamplerSet())
    bindGraphicsSamplerSet(layout);
  return true;
}

// Null means that resolves are switched off or that no resolved view or handle was found;
// viewSlotDescriptor then binds a null descriptor.
const VexaDescriptor* VexaContext::implicitResolveDescriptor(VexaImageView& view, const VexaShaderBinding& binding) {
  if (!m_device->options().enableImplicitResolves)
    return nullptr;
  const Rc<VexaImageView> resolved = m_resolves->obtainResolveView(&view, m_cmdListSequence);
  const VexaDescriptor* descriptor = resolved ? resolved->getHandle(vexaWantedViewType(binding)) : nullptr;
  if (descriptor)
    m_cmdList->trackResource(resolved->image(), VexaAccess::Read);
  return descriptor;
}

// Does not return null: an empty slot or a missing view handle yields the null descriptor of the
// binding's type. Resources are tracked on the command list only when their own descriptor is
// used.
const VexaDescriptor* VexaContext::viewSlotDescriptor(const VexaShaderBinding& binding) {
  const VexaDescriptorSizeInfo& sizes = m_objects->descriptorSizes;
  const VkDescriptorType type = VkDescriptorType(binding.descriptorType);
  const VexaViewSlot& slot = m_bound.viewSlots[binding.resourceIndex];
  switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: {
      VexaImageView* view = slot.imageView.ptr();
      if (!view)
        return &sizes.nullDescriptor(type);
      // A single-sample binding of a multisampled view reads its resolved
      // copy, which the commit resolves before the draw.
      if (type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE && view->imageSampleCount() > 1 &&
          !(binding.flags & VexaBindingMultisampled)) {
        const VexaDescriptor* descriptor = implicitResolveDescriptor(*view, binding);
        return descriptor ? descriptor : &sizes.nullDescriptor(type);
      }
      const VexaDescriptor* descriptor = view->getHandle(vexaWantedViewType(binding));
      if (!descriptor)
        return &sizes.nullDescriptor(type);
      m_cmdList->trackResource(view->image(), type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE ? vexaBindingUse(binding)
                                                                                       : VexaAccess::Read);
      return descriptor;
    }
    default: {
      VexaBufferView* view = slot.bufferView.ptr();
      // Texel buffers are read through a format and need the typed view; other buffers use the raw
      // one.
      const bool typed = type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
      const VexaDescriptor* descriptor = view ? (typed ? view->typedView() : view->rawView()) : nullptr;
      if (!descriptor)
        return &sizes.nullDescriptor(type);
      m_cmdList->trackResource(view->buffer(), vexaBindingUse(binding));
      return descriptor;
    }
  }
}

// Returns the set's offset as the binding commands expect it, with the range's own bufferOffset
// included. The room in the range is not checked here, so the caller has to make sure of it first.
VkDeviceSize VexaContext::appendDescriptorSet(const VexaPipelineLayout& layout, uint32_t set,
                                              const small_vector<VexaShaderBinding, 32>& bindings) {
  const VexaDescriptorSetLayout& setLayout = *layout.getSetLayout(set);
  VexaResourceDescriptorRange<VexaDevice>& range = *m_cmdList->descriptorRange();
  const uint32_t count = uint32_t(bindings.size());
  const uint32_t buffers = uint32_t(std::count_if(bindings.begin(), bindings.end(), [](const VexaShaderBinding& b) {
    return (b.flags & VexaBindingConstantBuffer) != 0;
  }));
  // No batch could ever take such a set, and asking for more would wait
  // on the worker forever.
  if (count > VexaDescriptorCopyBatch::MaxDescriptors || buffers > VexaDescriptorCopyBatch::MaxEntryBuffers)
    throw VexaError(str::format("A set of ", count, " bindings and ", buffers,
                                " uniform buffers does not fit a descriptor copy batch"));

  // With 256 bytes allocated and a set of 128, this set starts at 256 and the next one at 384.
  const VkDeviceSize offset = range.allocated;
  range.allocated += setLayout.getMemorySize();

  VexaDescriptorCopyBatch* batch = &m_descriptorCopyWorker->currentBatch();
  // An entry is not split between batches, so one that does not fit starts a new batch.
  if (!batch->fits(count, buffers))
    batch = &m_descriptorCopyWorker->nextBatch();
  VexaDescriptorCopyEntrySlots slots =
      batch->addEntry(setLayout.getCopyPlan(), range.hostPointer() + offset, count, buffers);

  uint32_t request = 0;
  for (uint32_t k = 0; k < count; k++) {
    const VexaShaderBinding& binding = bindings[k];
    if (binding.flags & VexaBindingConstantBuffer) {
      const VexaBufferSlice& slot = m_bound.uniformBufferSlots[binding.resourceIndex];
      VexaDescriptorBufferRequest& entry = slots.buffers[request++];
      // Uniform buffers go in as an address and a range, and k records the binding they belong to.
      // For an image followed by two uniform buffers, requests 0 and 1 carry k = 1 and 2. An
      // unbound slot keeps address and range at zero.
      entry = {0, 0, uint16_t(k), uint16_t(binding.descriptorType)};
      if (slot.length) {
        entry.address = slot.buffer->gpuAddress() + slot.offset;
        // The range field has 32 bits, so a 5 GiB slice is cut to 4294967295 bytes and does not
        // wrap around to a small value.
        entry.range = uint32_t(std::min<VkDeviceSize>(slot.length, UINT32_MAX));
        m_cmdList->trackResource(slot.buffer.ptr(), VexaAccess::Read);
      }
    } else if (describedInSets(binding.descriptorType)) {
      slots.descriptors[k] = viewSlotDescriptor(binding);
    } else {
      // The batch keeps a pointer that is read later, so the placeholder has to be a lasting
      // object and not a local one.
      slots.descriptors[k] = &UnwrittenDescriptor;
    }
  }
  return range.bufferOffset() + offset;
}

// Returns false if no new range can be had or the heaps stay dirty. Both cases occur before any
// set is appended or any offset recorded.
bool VexaContext::updateDescriptorMemorySets(const VexaLayoutBindings& bindings, uint32_t setMask,
                                             VexaDescriptorDirtyMask lanes) {
  const VexaPipelineLayout& layout = *bindings.layout;
  const bool heapModel = m_features.test(VexaContextFeature::DescriptorHeapModel);
  // Compute pipelines are compiled whole: their constants never live in memory.
  const bool specData = lanes == VexaDescriptorDirtyGraphics && vexaSpecDataPending(m_flags);
  if (!setMask && !specData)
    return true;

  const VexaResourceDescriptorRange<VexaDevice>* current = m_cmdList->descriptorRange();
  // Asks for the layout's full descriptor memory even if only one set is dirty, so the appends
  // below need no checks of their own.
  if (!current || current->allocated + layout.getDescriptorMemorySize() > current->size()) {
    if (!renewDescriptorRange(layout))
      return false;
    // The new range holds none of the sets, so the mask is worked out again from the dirty bits
    // that renewDescriptorRange has just set. Without this, sets that were clean before would keep
    // offsets into the old range.
    setMask = vexaDirtySetMask(m_descriptorDirty & lanes, bindings.setUsage);
  }
  if (heapModel && m_cmdList->descriptorHeapsDirty()) {
    m_cmdList->commitDescriptorHeaps();
    if (m_cmdList->descriptorHeapsDirty())
      return false;
  }

  // The extra last element holds the offset of the specialization data, which is handled like one
  // more set from here on.
  VkDeviceSize offsets[VexaLayoutBindings::SetSlots + 1] = {};
  for (uint32_t s = 0; s < VexaLayoutBindings::SetSlots; s++) {
    if (setMask & (1u << s))
      offsets[s] = appendDescriptorSet(layout, s, bindings.setBindings[s]);
  }
  if (specData) {
    VexaResourceDescriptorRange<VexaDevice>& range = *m_cmdList->descriptorRange();
    const VkDeviceSize offset = range.allocated;
    range.allocated += layout.getSpecDataSize();
    layout.writeSpecDataBlock(range.hostPointer() + offset, m_bound.state.specConstants);
    offsets[VexaLayoutBindings::SetSlots] = range.bufferOffset() + offset;
    setMask |= 1u << VexaLayoutBindings::SetSlots;
    m_flags.clr(VexaContextFlag::DirtyDescriptorSets);
  }

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  const uint32_t samplerSet = layout.usesSamplerSet() ? 1u : 0u;
  const uint32_t shift = layout.getHeapIndexShift();
  // Each run covers neighbouring slots, so their offsets go out in a single command.
  vexaForEachSetRun(setMask, [&](uint32_t first, uint32_t count) {
    if (heapModel) {
      // The specialization-data block is addressed unshifted.
      uint32_t indices[VexaLayoutBindings::SetSlots + 1];
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t s = first + i;
        // With a shift of 6, offset 4096 is pushed as index 64. Shifting a 64-bit value by 64 or
        // more is undefined in C++, so such a shift leaves the offset as it is.
        indices[i] = s < VexaLayoutBindings::SetSlots && shift < 64 ? uint32_t(offsets[s] >> shift)
                                                                    : uint32_t(offsets[s]);
      }
      VkPushDataInfoEXT push = {};
      push.sType = VK_STRUCTURE_TYPE_PUSH_DATA_INFO_EXT;
      // Each slot owns four bytes of push data, so slot 1 starts at byte 4 whichever run it
      // belongs to.
      push.offset = 4 * first;
      push.data = {indices, 4 * count};
      vk.vkCmdPushDataEXT(cmd, &push);
    } else {
      const uint32_t bufferIndices[VexaLayoutBindings::SetSlots + 1] = {1, 1, 1};
      VkSetDescriptorBufferOffsetsInfoEXT info = {};
      info.sType = VK_STRUCTURE_TYPE_SET_DESCRIPTOR_BUFFER_OFFSETS_INFO_EXT;
      info.stageFlags = layout.getStageMask();
      info.layout = layout.getPipelineLayout();
      // A sampler set takes Vulkan set 0 when the layout uses one, which moves resource set 0 to
      // Vulkan set 1.
      info.firstSet = first + samplerSet;
      info.setCount = count;
      info.pBufferIndices = bufferIndices;
      info.pOffsets = &offsets[first];
      vk.vkCmdSetDescriptorBufferOffsets2EXT(cmd, &info);
    }
  });
  return true;
}

}  // namespace vexa
