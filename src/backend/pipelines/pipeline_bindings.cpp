/*
 * Turns the merged bindings of a pipeline's stages into flat descriptor lists and up to two
 * pipeline layouts. The constructor first gathers the masks and lists that hold for both layouts,
 * then builds the layout kinds that the stages and the device allow. Building one places the
 * push-data blocks, records them in the binding map, renumbers the bindings and hands a finished
 * key to the layout provider. That order matters: push-reached bindings find their final offset
 * through the map, so the blocks have to be in it first.
 */
#include "backend/pipelines/pipeline_bindings.h"

#include <algorithm>
#include <bit>
#include <string>

#include "util/error.h"

namespace vexa {

namespace {

constexpr uint32_t ComputeStage = VK_SHADER_STAGE_COMPUTE_BIT;
constexpr uint8_t FlagConstantBuffer = 0x1;
constexpr uint8_t FlagPushReached = 0x4;
constexpr uint8_t SpecDataSet = 2;
// Has to equal the set number that the heap mappings of the pipeline layout use for push
// addresses.
constexpr uint8_t PushReachedSet = 15;

// The fixed push-data slot of each block in an independent-set layout.
constexpr uint16_t SharedBlockSize = 32;
constexpr uint16_t StageBlockSize = 40;
constexpr uint16_t FragmentBlockSize = 48;

bool isBuffer(uint32_t type) {
  return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// Byte step between the push-data words of consecutive array elements.
uint32_t pushStride(const VexaShaderBinding& binding) {
  if (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLER)
    return 2u;
  return isBuffer(binding.descriptorType) ? 8u : 0u;
}

// Array element j of a binding as a single descriptor; its push-data word
// moves with the element when each element has its own.
VexaShaderBinding expandElement(const VexaShaderBinding& source, uint32_t j, uint32_t pushBase, uint32_t stride) {
  VexaShaderBinding element = source;
  element.arraySize = 1;
  element.resourceIndex = uint16_t(source.resourceIndex - source.arrayIndex + j);
  element.arrayIndex = uint8_t(j - source.arrayIndex);
  // pushBase belongs to the element at the source's own arrayIndex, so that many strides are taken
  // off before j is applied. With stride 8, pushBase 40 and arrayIndex 1, element 0 gets offset 32
  // and element 2 gets 48.
  element.pushOffset = uint16_t(pushBase - stride * source.arrayIndex + stride * j);
  return element;
}

uint32_t bufferPushStride(const VexaShaderBinding& binding) { return isBuffer(binding.descriptorType) ? 8u : 0u; }

struct PushPlacement {
  VexaPushDataBlock blocks[VexaBindingLayout::PushDataBlockCount] = {};
  uint32_t blockMask = 0;
  uint32_t end = 0;
};

// Independent-set layouts share one fixed scheme, so both library sides
// and their link agree on the whole push-data range: the shared block,
// then a slot for every stage the device supports. False when a block the
// shaders use does not fit its slot.
bool placeFixed(const VexaBindingLayout& layout, uint32_t base, uint32_t stages, PushPlacement& placement) {
  // With a descriptor heap the base is 12, so the shared block starts at 16. If all five graphics
  // stages are supported, four slots of 40 bytes and one of 48 follow it, and the range ends at
  // 256.
  uint32_t offset = uint32_t(alignUp(base, 8u));
  placement.blocks[0] = {uint16_t(stages), 8, uint16_t(offset), SharedBlockSize, 0};
  placement.blockMask = 1u;
  offset += SharedBlockSize;
  for (uint32_t stageIndex = 0; stageIndex < 5; stageIndex++) {
    const uint32_t stage = 1u << stageIndex;
    if (!(stages & stage))
      continue;
    const uint16_t size = stage == VK_SHADER_STAGE_FRAGMENT_BIT ? FragmentBlockSize : StageBlockSize;
    placement.blocks[stageIndex + 1] = {uint16_t(stage), 8, uint16_t(offset), size, 0};
    placement.blockMask |= 1u << (stageIndex + 1);
    offset += size;
  }
  placement.end = offset;

  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    if (!(layout.getPushDataMask() & (1u << b)))
      continue;
    const VexaPushDataBlock& used = layout.getPushData(b);
    VexaPushDataBlock& slot = placement.blocks[b];
    if (!(placement.blockMask & (1u << b)) || used.size > slot.size)
      return false;
    // Offset and size stay those of the slot even when the shaders use less, since the other
    // library side has to arrive at the same numbers. Only stages, alignment and dword mask come
    // from the declared block.
    slot.stages = used.stages;
    slot.alignment = used.alignment;
    slot.dwordMask = used.dwordMask;
  }
  return true;
}

void placePacked(const VexaBindingLayout& layout, uint32_t base, PushPlacement& placement) {
  uint32_t offset = base;
  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    if (!(layout.getPushDataMask() & (1u << b)))
      continue;
    VexaPushDataBlock block = layout.getPushData(b);
    offset = uint32_t(alignUp(offset, std::max<uint16_t>(block.alignment, 1)));
    block.offset = uint16_t(offset);
    placement.blocks[b] = block;
    placement.blockMask |= 1u << b;
    offset += block.size;
  }
  placement.end = offset;
}

// Gives 0 or 1, used as an index into the class arrays. In an independent layout a binding that
// fragment shares with other stages goes to class 0. In a complete one constant buffers form class
// 1; the flag bit itself is returned as the index, which works only while FlagConstantBuffer is 1.
uint32_t setClass(const VexaShaderBinding& binding, VexaLayoutKind kind) {
  if (binding.stages & ComputeStage)
    return 0u;
  if (kind == VexaLayoutKind::Independent)
    return (binding.stages & VK_SHADER_STAGE_FRAGMENT_BIT) ? 0u : 1u;
  return binding.flags & FlagConstantBuffer;
}

}  // namespace

const VexaBindingKey* VexaBindingMap::findBinding(VexaBindingKey key) const {
  if (m_bindings.empty())
    return nullptr;
  auto found = m_bindings.find(key.toU32());
  return found != m_bindings.end() ? &found->second : nullptr;
}

// The first block that shares a stage with the mask and covers the offset decides; its end is
// exclusive. For a block declared at 32 with 40 bytes and placed at 48, offset 40 becomes 56 and
// offset 72 is no longer inside.
uint32_t VexaBindingMap::findPushDataOffset(uint32_t stageMask, uint32_t offset) const {
  for (const VexaPushDataMapping& mapping : m_pushData) {
    const VexaPushDataBlock& source = mapping.source;
    if ((source.stages & stageMask) && offset >= source.offset && offset < uint32_t(source.offset) + source.size)
      return mapping.destination + (offset - source.offset);
  }
  return NoPushDataOffset;
}

VexaPipelineBindings::VexaPipelineBindings(VexaLayoutProvider& layouts, const VexaBindingLayout& layout) {
  collect(layout);

  const uint32_t stages = layout.getStageMask();
  if (stages & VK_SHADER_STAGE_ALL_GRAPHICS) {
    if (layouts.getLayoutDeviceInfo().graphicsPipelineLibrary)
      buildLayout(layouts, layout, VexaLayoutKind::Independent);
    if ((stages & VK_SHADER_STAGE_VERTEX_BIT) && (stages & VK_SHADER_STAGE_FRAGMENT_BIT))
      buildLayout(layouts, layout, VexaLayoutKind::Complete);
  } else if (stages == ComputeStage) {
    buildLayout(layouts, layout, VexaLayoutKind::Complete);
  }
}

void VexaPipelineBindings::collect(const VexaBindingLayout& layout) {
  for (const VexaShaderBinding& binding : layout.getBindings()) {
    if (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLER && !(binding.flags & FlagPushReached))
      throw VexaError("Sampler descriptor without push index found");
    if (binding.descriptorType == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)
      throw VexaError("Combined image/sampler descriptors not supported");
    if (!binding.arraySize)
      continue;

    const uint32_t stride = bufferPushStride(binding);
    if (binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLER) {
      // Samplers are never written into a set.
    } else if (binding.access & VK_ACCESS_SHADER_WRITE_BIT) {
      // Written bindings are listed once, however many stages use them, while read-only ones are
      // repeated in the list of each stage that sees them: a read-only array of 3 visible to
      // vertex and fragment adds three entries to list 0 and three to list 4.
      for (uint32_t j = 0; j < binding.arraySize; j++)
        m_writtenBindings.push_back(expandElement(binding, j, binding.pushOffset, stride));
      if (!binding.accessInfo)
        m_writtenStageMask |= binding.stages;
    } else {
      for (uint32_t stageIndex = 0; stageIndex < StageListCount; stageIndex++) {
        if (!(binding.stages & (1u << stageIndex)))
          continue;
        for (uint32_t j = 0; j < binding.arraySize; j++)
          m_stageBindings[stageIndex].push_back(expandElement(binding, j, binding.pushOffset, stride));
      }
    }

    m_stageMask |= binding.stages;
    // Vulkan's pipeline stage bits for the graphics shaders are their shader stage bits moved up
    // by 3: vertex 0x1 becomes 0x8, fragment 0x10 becomes 0x80. Compute doesn't follow this
    // pattern and is added on its own.
    m_pipelineStageMask |= uint32_t(binding.stages & VK_SHADER_STAGE_ALL_GRAPHICS) << 3;
    if (binding.stages & ComputeStage)
      m_pipelineStageMask |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    m_accessMask |= binding.access;
    m_descriptorCount += binding.arraySize;
  }
}

void VexaPipelineBindings::buildLayout(VexaLayoutProvider& layouts, const VexaBindingLayout& layout,
                                       VexaLayoutKind kind) {
  const VexaLayoutDeviceInfo& device = layouts.getLayoutDeviceInfo();
  const bool independent = kind == VexaLayoutKind::Independent;
  const auto& bindings = layout.getBindings();

  // Independent layouts carry the sampler set even if no sampler is used, so their set numbers
  // don't depend on the shaders.
  bool samplerSet = independent;
  for (const VexaShaderBinding& binding : bindings)
    samplerSet |= binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLER && (binding.flags & FlagPushReached);

  // Set slots of the two binding classes.
  uint32_t setCount = 2;
  uint32_t setMask = 0;
  uint32_t classSlot[2] = {0, 1};
  if (independent) {
    setMask = ((layout.getStageMask() & VK_SHADER_STAGE_FRAGMENT_BIT) ? 1u : 0u) |
              ((layout.getStageMask() & VK_SHADER_STAGE_VERTEX_BIT) ? 2u : 0u);
  } else {
    uint32_t classCount[2] = {};
    for (const VexaShaderBinding& binding : bindings) {
      if (!(binding.flags & FlagPushReached))
        classCount[setClass(binding, kind)] += binding.arraySize;
    }
    if (classCount[0] && classCount[1]) {
      setMask = 3;
    } else {
      // If only one class has descriptors, both classes share slot 0: counts of 0 and 5 give one
      // set, mask 1 and classSlot {0, 0}. With no descriptors at all the layout has no resource
      // sets.
      setCount = (classCount[0] || classCount[1]) ? 1u : 0u;
      setMask = setCount;
      classSlot[1] = 0;
    }
  }

  PushPlacement placement;
  uint32_t base = 0;
  // The heap model pushes one 4-byte index per set, and an independent layout one more word for
  // the specialization data, so the blocks start behind them. This has to match the push offsets
  // that buildHeapMappings hands out.
  if (device.model == VexaBindingModel::DescriptorHeap)
    base = 4u * setCount + (independent ? 4u : 0u);
  if (independent) {
    // A block too large for its slot leaves the pipeline to its complete
    // layout alone.
    if (!placeFixed(layout, base, device.graphicsStages, placement))
      return;
  } else {
    placePacked(layout, base, placement);
  }

  VexaLayoutBindings& result = m_layouts[uint32_t(kind)];
  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    if (layout.getPushDataMask() & (1u << b))
      result.bindingMap.addPushData(layout.getPushData(b), placement.blocks[b].offset);
  }

  VexaDescriptorSetLayoutKey setKeys[VexaLayoutBindings::SetSlots];
  const uint8_t firstSet = samplerSet ? 1u : 0u;
  uint16_t pushBinding = 0;
  for (const VexaShaderBinding& binding : bindings) {
    VexaShaderBinding placed = binding;
    const uint32_t slot = classSlot[setClass(binding, kind)];
    if (binding.flags & FlagPushReached) {
      placed.set = PushReachedSet;
      placed.binding = pushBinding++;
    } else {
      placed.set = uint8_t(firstSet + slot);
      placed.binding = uint16_t(setKeys[slot].add(
          VexaDescriptorSetLayoutKey::makeEntry(binding.descriptorType, binding.stages, binding.arraySize)));
      result.setUsage[slot] |= (binding.flags & FlagConstantBuffer) ? binding.stages : uint32_t(binding.stages) << 8;
    }
    result.bindingMap.insert({binding.stages, binding.set, binding.binding},
                             {binding.stages, placed.set, placed.binding});
    // An empty array has its number and map entry by now, so lookups still find it, but it adds no
    // descriptors.
    if (!binding.arraySize)
      continue;

    if (binding.flags & FlagPushReached) {
      const uint32_t found = result.bindingMap.findPushDataOffset(binding.stages, binding.pushOffset);
      if (found == VexaBindingLookup::NoPushDataOffset)
        throw VexaError("No push data mapping found for offset " + std::to_string(binding.pushOffset));
      const uint32_t stride = pushStride(binding);
      const uint32_t width = stride ? stride : 4u;
      // The found offset belongs to the element at arrayIndex. With found 48, arrayIndex 1, stride
      // 8 and 4 elements, the first element lies at 40 and the last at 64, so the range has to
      // reach 72.
      const uint32_t last = found - stride * binding.arrayIndex + stride * (binding.arraySize - 1u);
      // If found is smaller than the strides taken off it, the unsigned subtraction above has
      // wrapped; the first test catches that.
      if (found < stride * binding.arrayIndex || last + width > placement.end)
        throw VexaError("Push data offset " + std::to_string(binding.pushOffset) + " lies outside the push data range");
      auto& list = binding.descriptorType == VK_DESCRIPTOR_TYPE_SAMPLER ? result.samplerIndices : result.pushAddresses;
      for (uint32_t j = 0; j < binding.arraySize; j++)
        list.push_back(expandElement(placed, j, found, stride));
    } else {
      const uint32_t stride = bufferPushStride(binding);
      auto& classList = (binding.flags & FlagConstantBuffer) ? result.setBufferBindings[slot]
                                                             : result.setViewBindings[slot];
      for (uint32_t j = 0; j < binding.arraySize; j++) {
        const VexaShaderBinding element = expandElement(placed, j, binding.pushOffset, stride);
        result.setBindings[slot].push_back(element);
        classList.push_back(element);
      }
    }
  }

  const uint8_t stageMask = uint8_t(layout.getStageMask());
  if (samplerSet) {
    for (VexaBindingKey key : layout.getSamplerHeapKeys())
      result.bindingMap.insert(key, {stageMask, 0, 0});
  }
  if (independent) {
    for (VexaBindingKey key : layout.getSpecDataKeys())
      result.bindingMap.insert(key, {stageMask, uint8_t(firstSet + SpecDataSet), 0});
  }

  VexaPipelineLayoutKey key;
  key.type = independent ? VexaPipelineLayoutType::Independent : VexaPipelineLayoutType::Complete;
  key.flags = samplerSet ? VexaPipelineLayoutKey::SamplerSet : 0;
  key.stageMask = stageMask;
  for (uint32_t b = 0; b < VexaBindingLayout::PushDataBlockCount; b++) {
    const VexaPushDataBlock& block = placement.blocks[b];
    if (!(placement.blockMask & (1u << b)) || !block.size)
      continue;
    // The key orders blocks by their stage mask, not by placement index. Two blocks that meet at
    // one index are merged, so the later one doesn't replace the earlier.
    const uint32_t index = VexaBindingLayout::getPushDataBlockIndex(block.stages);
    if (!(key.blockMask & (1u << index)))
      key.blocks[index] = block;
    else
      VexaBindingLayout::combine(key.blocks[index], block);
    key.blockMask |= uint8_t(1u << index);
  }
  if (result.pushAddresses.size() > VexaPipelineLayoutKey::MaxPushAddresses)
    throw VexaError("More than 32 buffers reached through push data");
  for (const VexaShaderBinding& address : result.pushAddresses)
    key.pushAddresses[key.pushAddressCount++] = address.binding | (uint32_t(address.pushOffset) << 16);

  key.setCount = uint8_t(setCount);
  for (uint32_t slot = 0; slot < setCount; slot++) {
    // Slots outside setMask stay null in the key, yet setCount still covers them, so the sets
    // behind them keep their numbers.
    if (setMask & (1u << slot))
      key.setLayouts[slot] = layouts.createDescriptorSetLayout(setKeys[slot]);
  }
  result.layout = layouts.createPipelineLayout(key);
}

}  // namespace vexa
