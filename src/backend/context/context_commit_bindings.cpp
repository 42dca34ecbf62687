/*
 * Brings the descriptors and push data of the bound graphics pipeline up to date before a draw.
 * updateResourceBindings derives the dirty sets from m_descriptorDirty, writes them through
 * descriptor memory or through legacy descriptor sets, registers the shader accesses, and then
 * patches addresses and sampler indices into the push data block. The dirty bits steer all of
 * these steps, so they are cleared last and only on success. Push data is only prepared here:
 * DirtyPushData tells a later step to record it. The resources whose descriptors are filled in
 * here are also tracked on the command list.
 */
#include "backend/context/context.h"

#include <cstring>

#include "backend/pipelines/graphics_pipeline.h"
#include "backend/context/context_binding_rules.h"
#include "backend/context/context_dirty_lanes.h"
#include "backend/context/context_flag_sets.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

}  // namespace

// Returns false when the draw has to be skipped. The graphics dirty bits then stay set, so the
// next draw tries the same descriptors again. A graphics pipeline must be bound, since its
// bindings are read without a check.
bool VexaContext::updateResourceBindings() {
  const VexaPipelineBindings& pipelineBindings = m_bound.graphicsPipeline->getBindings();
  // Sets and push data must be laid out for the pipeline variant that is bound, so a base pipeline
  // takes the independent layout and any other the complete one.
  const VexaLayoutKind kind =
      m_flags.test(Flag::BasePipelineBound) ? VexaLayoutKind::Independent : VexaLayoutKind::Complete;
  const VexaLayoutBindings& bindings = pipelineBindings.getLayoutBindings(kind);

  // Only sets that are both dirty and used by this layout are written.
  const uint32_t setMask = vexaDirtySetMask(m_descriptorDirty & VexaDescriptorDirtyGraphics, bindings.setUsage);
  try {
    if (m_descriptorCopyWorker) {
      if (!updateDescriptorMemorySets(bindings, setMask, VexaDescriptorDirtyGraphics))
        return false;
    } else {
      updateLegacyDescriptorSets(bindings, setMask);
      if (vexaSpecDataPending(m_flags))
        bindLegacySpecData(*bindings.layout);
    }
  } catch (const VexaError& e) {
    // This draw cannot get its descriptors, but later ones still may. Left
    // to reach the command stream, the error would stop all rendering.
    if (!m_loggedBindingFailure) {
      // Reported once per context, since the same failure may come back with every draw.
      m_loggedBindingFailure = true;
      Logger::err(str::format("VexaContext: Skipping a draw whose descriptors cannot be written: ", e.message()));
    }
    return false;
  }
  // What was bound anew: a fresh descriptor range makes every set dirty.
  const uint32_t written = vexaDirtySetMask(m_descriptorDirty & VexaDescriptorDirtyGraphics, bindings.setUsage);
  // The bits from 24 up mark changed buffer addresses, one bit per shader stage. They are read
  // here because the graphics bits are cleared further down.
  const bool addresses = m_descriptorDirty & (pipelineBindings.getStageMask() << 24);
  registerShaderAccesses(bindings, written, addresses,
                         m_flags.test(Flag::RenderPassTrackAccesses) ? VexaShaderAccessScope::All
                                                                     : VexaShaderAccessScope::MarkedOnly);
  updatePushDataBindings(bindings, pipelineBindings.getStageMask());
  m_descriptorDirty &= ~VexaDescriptorDirtyGraphics;
  return true;
}

// Resizing may move both arrays, so pointers into them must be taken afterwards.
void VexaContext::ensureDescriptorWriteCapacity(uint32_t count) {
  m_bound.descriptorWrites.resize(count);
  m_bound.descriptorInfos.resize(count);
}

// Fills the member of info that matches the descriptor type. An empty slot becomes a null
// descriptor, so a set never keeps what an earlier draw left in this entry.
void VexaContext::fillLegacyInfo(const VexaShaderBinding& binding, VexaLegacyDescriptorInfo& info) {
  if (binding.flags & VexaBindingConstantBuffer) {
    const VexaBufferSlice& slot = m_bound.uniformBufferSlots[binding.resourceIndex];
    if (!slot.length) {
      // Vulkan requires offset 0 and VK_WHOLE_SIZE with a null buffer handle.
      info.buffer = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
      return;
    }
    info.buffer = {slot.buffer->handle(), slot.buffer->bufferOffset() + slot.offset, slot.length};
    m_cmdList->trackResource(slot.buffer.ptr(), VexaAccess::Read);
    return;
  }

  const VexaViewSlot& slot = m_bound.viewSlots[binding.resourceIndex];
  switch (binding.descriptorType) {
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: {
      info.image = {};
      VexaImageView* view = slot.imageView.ptr();
      if (!view)
        return;
      // A multisampled view where the shader samples single texels reads
      // its resolved copy.
      if (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE && view->imageSampleCount() > 1 &&
          !(binding.flags & VexaBindingMultisampled)) {
        if (const VexaDescriptor* descriptor = implicitResolveDescriptor(*view, binding))
          info.image = descriptor->image;
        return;
      }
      // A view may have no handle for the view type the shader declares; the zeroed image info
      // then stays as a null descriptor and nothing is tracked.
      if (const VexaDescriptor* descriptor = view->getHandle(vexaWantedViewType(binding))) {
        info.image = descriptor->image;
        // A storage image may be written, so its use comes from the binding, while a sampled image
        // is only read.
        m_cmdList->trackResource(view->image(), binding.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                                    ? vexaBindingUse(binding)
                                                    : VexaAccess::Read);
      }
      return;
    }
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER: {
      info.bufferView = VK_NULL_HANDLE;
      const VexaDescriptor* descriptor = slot.bufferView ? slot.bufferView->typedView() : nullptr;
      if (descriptor) {
        info.bufferView = descriptor->bufferView;
        m_cmdList->trackResource(slot.bufferView->buffer(), vexaBindingUse(binding));
      }
      return;
    }
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: {
      info.buffer = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
      const VexaDescriptor* descriptor = slot.bufferView ? slot.bufferView->rawView() : nullptr;
      if (descriptor) {
        info.buffer = descriptor->buffer;
        m_cmdList->trackResource(slot.bufferView->buffer(), vexaBindingUse(binding));
      }
      return;
    }
    default:
      return;
  }
}

// Allocates new sets instead of changing bound ones, as commands already recorded may still read
// those. Infos are gathered per binding, written by template or by single writes, and the new sets
// are then bound in runs.
void VexaContext::updateLegacyDescriptorSets(const VexaLayoutBindings& bindings, uint32_t setMask) {
  const uint32_t total = uint32_t(bindings.setBindings[0].size() + bindings.setBindings[1].size());
  // Comes before the data pointers are taken below, because the writes store addresses inside the
  // info array, which must not move until Vulkan has consumed them.
  if (m_bound.descriptorInfos.size() < total)
    ensureDescriptorWriteCapacity(total);
  if (!setMask)
    return;

  const VexaPipelineLayout& layout = *bindings.layout;
  VkDescriptorSet sets[VexaLayoutBindings::SetSlots] = {};
  m_descriptorSetPool->allocSets(m_cmdListSequence, layout, setMask, sets);

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const bool templates = m_features.test(VexaContextFeature::LegacySetsOption);
  VexaLegacyDescriptorInfo* infos = m_bound.descriptorInfos.data();
  VkWriteDescriptorSet* writes = m_bound.descriptorWrites.data();
  uint32_t r = 0;
  uint32_t writeCount = 0;
  for (uint32_t s = 0; s < VexaLayoutBindings::SetSlots; s++) {
    if (!(setMask & (1u << s)))
      continue;
    for (const VexaShaderBinding& binding : bindings.setBindings[s]) {
      // Relies on the order of the Vulkan enum: sampled image is 2 and storage buffer is 7, so
      // samplers (0) and combined image samplers (1) get no info here.
      const bool described = binding.descriptorType >= VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE &&
                             binding.descriptorType <= VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      if (described) {
        fillLegacyInfo(binding, infos[r]);
        if (!templates) {
          VkWriteDescriptorSet& write = writes[writeCount++];
          write = {};
          write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
          write.dstSet = sets[s];
          write.dstBinding = binding.binding;
          write.dstArrayElement = binding.arrayIndex;
          write.descriptorCount = 1;
          write.descriptorType = VkDescriptorType(binding.descriptorType);
          // All three pointers are set, and Vulkan reads the one that the descriptor type selects.
          write.pImageInfo = &infos[r].image;
          write.pBufferInfo = &infos[r].buffer;
          write.pTexelBufferView = &infos[r].bufferView;
        }
      }
      // Advances for skipped bindings too, so that an info's index matches the binding's place in
      // the list.
      r++;
    }
    if (templates) {
      vk.vkUpdateDescriptorSetWithTemplate(vk.device(), sets[s], layout.getSetLayout(s)->getUpdateTemplate(), infos);
      // The template call has consumed the infos, so the next set can start again at entry 0.
      // Without templates the index keeps growing, because the collected writes still point at the
      // earlier entries.
      r = 0;
    }
  }
  if (writeCount)
    vk.vkUpdateDescriptorSets(vk.device(), writeCount, writes, 0, nullptr);

  // With a sampler set in the layout, resource sets move up by one: a run that starts at slot 0 is
  // bound from set 1. The local array stays indexed by slot.
  const uint32_t firstSet = layout.usesSamplerSet() ? 1 : 0;
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  vexaForEachSetRun(setMask, [&](uint32_t first, uint32_t count) {
    VkBindDescriptorSetsInfoKHR bind = {};
    bind.sType = VK_STRUCTURE_TYPE_BIND_DESCRIPTOR_SETS_INFO_KHR;
    bind.stageFlags = layout.getStageMask();
    bind.layout = layout.getPipelineLayout();
    bind.firstSet = first + firstSet;
    bind.descriptorSetCount = count;
    bind.pDescriptorSets = &sets[first];
    vk.vkCmdBindDescriptorSets2KHR(cmd, &bind);
  });
}

// Patches values into the block that recordPushData later sends. Bits from 24 up stand for
// addresses and bits from 16 up for samplers, one per stage, so either part can be refreshed
// alone.
void VexaContext::updatePushDataBindings(const VexaLayoutBindings& bindings, uint32_t stages) {
  uint8_t* block = reinterpret_cast<uint8_t*>(m_bound.resourcePushData.words);
  if ((m_descriptorDirty & (stages << 24)) && !bindings.pushAddresses.empty()) {
    m_flags.set(Flag::DirtyPushData);
    for (const VexaShaderBinding& binding : bindings.pushAddresses) {
      // Stays 0 for an empty slot and is still written, which removes the address of a buffer
      // bound earlier.
      VkDeviceAddress address = 0;
      if (binding.flags & VexaBindingConstantBuffer) {
        const VexaBufferSlice& slot = m_bound.uniformBufferSlots[binding.resourceIndex];
        if (slot.length) {
          address = slot.buffer->gpuAddress() + slot.offset;
          m_cmdList->trackResource(slot.buffer.ptr(), VexaAccess::Read);
        }
      } else if (VexaBufferView* view = m_bound.viewSlots[binding.resourceIndex].bufferView.ptr()) {
        address = view->buffer()->gpuAddress() + view->key().offset;
        m_cmdList->trackResource(view->buffer(), vexaBindingUse(binding));
      }
      std::memcpy(block + binding.pushOffset, &address, sizeof(address));
    }
  }
  if ((m_descriptorDirty & (stages << 16)) && !bindings.samplerIndices.empty()) {
    m_flags.set(Flag::DirtyPushData);
    for (const VexaShaderBinding& binding : bindings.samplerIndices) {
      VexaSampler* sampler = m_bound.samplerSlots[binding.resourceIndex].ptr();
      // Indices take 16 bits in the block, so exactly two bytes are copied and a neighboring value
      // is left intact. An empty slot gets index 0.
      const uint16_t index = sampler ? sampler->descriptor().index : 0;
      std::memcpy(block + binding.pushOffset, &index, sizeof(index));
      if (sampler)
        m_cmdList->trackSampler(sampler);
    }
  }
}

}  // namespace vexa
