/*
 * Collects the descriptor bindings and push-data ranges that shaders need and merges them across
 * stages. Push data is kept in one block per stage group, and combine widens a block when a second
 * range falls into it. Bindings from either path go through addBindings, which keeps the list
 * sorted as it grows.
 */
#include "backend/pipelines/binding_layout.h"

#include <algorithm>
#include <bit>

namespace vexa {

namespace {

uint64_t shiftLeft(uint64_t mask, uint32_t offset) { return mask << ((offset / 4u) % 64u); }
uint64_t shiftRight(uint64_t mask, uint32_t offset) { return mask >> ((offset / 4u) % 64u); }

}  // namespace

uint32_t VexaBindingLayout::getPushDataBlockIndex(uint32_t stages) {
  // Graphics stages are bits 0 to 4, so vertex alone gives block 1 and fragment alone, bit 4,
  // gives block 5, the last of the six.
  if ((stages & VK_SHADER_STAGE_ALL_GRAPHICS) && std::popcount(stages) == 1)
    return uint32_t(std::countr_zero(stages)) + 1u;
  return 0u;
}

void VexaBindingLayout::combine(VexaPushDataBlock& target, const VexaPushDataBlock& block) {
  uint32_t alignment = std::max(target.alignment, block.alignment);
  // An empty target must not pull the start down to its own zero offset.
  uint32_t offset = target.size ? std::min(target.offset, block.offset) : block.offset;
  uint32_t end = std::max(uint32_t(block.offset) + block.size, uint32_t(target.offset) + target.size);
  // An alignment of 0 would divide by zero; it means no rounding.
  uint32_t granule = std::max(alignment, 1u);
  uint32_t size = (end - offset + granule - 1u) / granule * granule;

  // Both masks move to absolute dword positions, then back to the merged start: mask 1 at offset 8
  // and mask 1 at offset 16 become bits 2 and 4, then 0b101 from offset 8. This needs the old
  // target.offset, so it comes before the assignments.
  uint64_t mask = shiftLeft(target.dwordMask, target.offset) | shiftLeft(block.dwordMask, block.offset);
  target.stages |= block.stages;
  target.alignment = uint16_t(alignment);
  target.offset = uint16_t(offset);
  target.size = uint16_t(size);
  target.dwordMask = shiftRight(mask, offset);
}

void VexaBindingLayout::addPushData(const VexaPushDataBlock& block) {
  if (!block.size)
    return;
  uint32_t index = getPushDataBlockIndex(block.stages);
  m_pushDataMask |= 1u << index;
  combine(m_pushData[index], block);
}

void VexaBindingLayout::addBindings(uint32_t count, const VexaShaderBinding* bindings) {
  m_bindings.reserve(m_bindings.size() + count);
  for (uint32_t i = 0; i < count; i++) {
    const VexaShaderBinding binding = bindings[i];
    m_bindings.push_back(binding);
    size_t at = m_bindings.size() - 1;
    // The strict comparison leaves bindings with equal keys in the order they were added.
    while (at > 0 && m_bindings[at - 1].sortKey() > binding.sortKey()) {
      m_bindings[at] = m_bindings[at - 1];
      at--;
    }
    m_bindings[at] = binding;
  }
}

void VexaBindingLayout::merge(const VexaBindingLayout& other) {
  m_stageMask |= other.m_stageMask;
  m_pushDataMask |= other.m_pushDataMask;

  for (uint32_t index = 0; index < PushDataBlockCount; index++) {
    if (!(other.m_pushDataMask & (1u << index)))
      continue;
    if (!m_pushData[index].size)
      m_pushData[index] = other.m_pushData[index];
    else
      combine(m_pushData[index], other.m_pushData[index]);
  }

  addBindings(uint32_t(other.m_bindings.size()), other.m_bindings.data());
  for (VexaBindingKey key : other.m_samplerHeapKeys)
    m_samplerHeapKeys.push_back(key);
  for (VexaBindingKey key : other.m_specDataKeys)
    m_specDataKeys.push_back(key);
}

}  // namespace vexa
