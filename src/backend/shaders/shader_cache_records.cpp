/*
 * Turns shader metadata, binding layouts and cache keys into byte records and back. Writers append
 * raw values one after another without tags, so each reader must take the same fields in the same
 * order and widths, and a change to either side or to a field's type changes the file format. The
 * range checks serve both directions: a caller screens a shader with them before writing, and the
 * metadata and layout readers apply the same limits to what they load.
 */
#include "backend/shaders/shader_cache_records.h"

#include <bit>
#include <limits>

namespace vexa {

namespace {

constexpr uint32_t CacheStageBits = 0x3f;
// VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, the last type a shader binds.
constexpr uint32_t CacheMaxDescriptorType = 10;
// VK_IMAGE_VIEW_TYPE_CUBE_ARRAY; 0xff marks a binding without a view.
constexpr uint32_t CacheMaxViewType = 6;
constexpr uint32_t CacheNoViewType = 0xff;
// Vulkan guarantees fewer bound sets than this on every device.
constexpr uint32_t CacheMaxSets = 32;
// The push-constant range all stages share.
constexpr uint32_t CachePushDataBudget = 256;

// At least one stage bit must be set and none above bit 5: 0x11 passes, while 0 and 0x40 fail.
bool isCacheStageMask(uint32_t stages) { return stages && !(stages & ~CacheStageBits); }

// The record keeps the variable count in one byte and each name's length in two, so 256 variables
// or a name of 65,536 bytes would not fit.
bool isCacheableIo(const VexaShaderIo& io) {
  if (io.size() > std::numeric_limits<uint8_t>::max())
    return false;
  for (const VexaShaderIoVar& var : io) {
    if (var.semanticName.size() > std::numeric_limits<uint16_t>::max())
      return false;
  }
  return true;
}

// View types between the last real one and the no-view marker, 7 to 0xfe, are refused.
bool isValidBinding(const VexaShaderBinding& binding) {
  return binding.descriptorType <= CacheMaxDescriptorType && isCacheStageMask(binding.stages) && binding.set < CacheMaxSets &&
         (binding.viewType <= CacheMaxViewType || binding.viewType == CacheNoViewType);
}

bool isValidKey(VexaBindingKey key) { return isCacheStageMask(key.stage) && key.set < CacheMaxSets; }

// A block must sit at the index its own stage mask maps to, because the reader adds blocks back by
// their contents and not by index. The end may touch the budget: offset 192 with size 64 ends at
// 256 and passes, offset 196 does not. Empty blocks fail.
bool isValidPushBlock(uint32_t index, const VexaPushDataBlock& block) {
  return isCacheStageMask(block.stages) && VexaBindingLayout::getPushDataBlockIndex(block.stages) == index &&
         block.alignment <= CachePushDataBudget && block.size && uint32_t(block.offset) + block.size <= CachePushDataBudget;
}

}  // namespace

bool isCacheableMetadata(const VexaShaderMetadata& metadata) {
  // The mask test alone would accept several stages; the bit count narrows it to exactly one.
  return isCacheStageMask(metadata.stage) && std::popcount(metadata.stage) == 1 && isCacheableIo(metadata.inputs) &&
         isCacheableIo(metadata.outputs);
}

bool isCacheableLayout(const VexaBindingLayout& layout) {
  // A layout without any stage passes here, although each binding, key and push block in it must
  // name at least one.
  if (layout.getStageMask() & ~CacheStageBits)
    return false;
  uint32_t blocks = layout.getPushDataMask();
  // Bits at or past the block count have no slot. The loops over the blocks would skip them
  // silently, so they are refused here.
  if (blocks >> VexaBindingLayout::PushDataBlockCount)
    return false;
  for (uint32_t index = 0; index < VexaBindingLayout::PushDataBlockCount; index++) {
    if ((blocks & (1u << index)) && !isValidPushBlock(index, layout.getPushData(index)))
      return false;
  }
  for (const VexaShaderBinding& binding : layout.getBindings()) {
    if (!isValidBinding(binding))
      return false;
  }
  for (VexaBindingKey key : layout.getSamplerHeapKeys()) {
    if (!isValidKey(key))
      return false;
  }
  for (VexaBindingKey key : layout.getSpecDataKeys()) {
    if (!isValidKey(key))
      return false;
  }
  return true;
}

// The writer refuses the same string lengths, but by then earlier parts of the shader's records
// may already be in the files. Asking first keeps such partial records out.
bool isCacheableKey(const std::string& name, const VexaIrShaderCreateInfo& createInfo) {
  constexpr size_t MaxString = std::numeric_limits<uint16_t>::max();
  if (name.size() > MaxString || createInfo.streamOutputs.size() > std::numeric_limits<uint32_t>::max())
    return false;
  for (const VexaIrStreamOutputEntry& entry : createInfo.streamOutputs) {
    if (entry.semanticName.size() > MaxString)
      return false;
  }
  return true;
}

// The length takes two bytes and no terminator follows, so a three-letter name takes five bytes.
bool VexaShaderCacheWriter::writeString(const std::string& text) {
  if (text.size() > std::numeric_limits<uint16_t>::max())
    return false;
  return write(uint16_t(text.size())) && writeBytes(text.data(), text.size());
}

bool VexaShaderCacheWriter::writeShaderIo(const VexaShaderIo& io) {
  if (io.size() > std::numeric_limits<uint8_t>::max() || !write(uint8_t(io.size())))
    return false;
  for (const VexaShaderIoVar& var : io) {
    if (!write(var.builtIn) || !write(var.location) || !write(var.component) || !write(var.componentCount) ||
        !write(var.isPatch) || !write(var.semanticIndex) || !writeString(var.semanticName))
      return false;
  }
  return true;
}

bool VexaShaderCacheWriter::writeMetadata(const VexaShaderMetadata& metadata) {
  return write(metadata.stage) && write(metadata.flags.bits) && write(metadata.specIdMask) &&
         writeShaderIo(metadata.inputs) && writeShaderIo(metadata.outputs) && write(metadata.inputPrimitive) &&
         write(metadata.outputPrimitive) && write(metadata.flatInputMask) && write(metadata.rasterStream) &&
         write(metadata.controlPointCount) && writeBytes(metadata.streamOutStrides, sizeof(metadata.streamOutStrides));
}

bool VexaShaderCacheWriter::writeBindingLayout(const VexaBindingLayout& layout) {
  // The mask goes ahead of the blocks because it tells the reader which ones follow: with only bit
  // 1 set, block 1 is stored and nothing marks the others.
  uint32_t blocks = layout.getPushDataMask();
  if (!write(layout.getStageMask()) || !write(blocks))
    return false;
  for (uint32_t index = 0; index < VexaBindingLayout::PushDataBlockCount; index++) {
    if ((blocks & (1u << index)) && !write(layout.getPushData(index)))
      return false;
  }
  const auto& bindings = layout.getBindings();
  // The array is written in one piece, while the reader takes it back one struct at a time. The
  // in-memory layout of the struct is therefore the file format, and a changed member changes the
  // records.
  if (!write(uint32_t(bindings.size())) || !writeBytes(bindings.data(), bindings.size() * sizeof(VexaShaderBinding)))
    return false;
  // Sampler heap keys come first, then spec data keys. Nothing in the file tells the two lists
  // apart, so the reader relies on this order.
  for (const auto* keys : { &layout.getSamplerHeapKeys(), &layout.getSpecDataKeys() }) {
    if (!write(uint32_t(keys->size())) || !writeBytes(keys->data(), keys->size() * sizeof(VexaBindingKey)))
      return false;
  }
  return true;
}

// Covers the name and each field that createInfoEq compares. A compared field left out here would
// not survive a reload, and the key read back could fail to match the one that was written.
bool VexaShaderCacheWriter::writeCacheKey(const std::string& name, const VexaIrShaderCreateInfo& info) {
  if (!writeString(name) || !write(info.flags) || !write(info.spirvFlags) || !write(info.maxUniformBufferSize) ||
      !write(info.spirvLimit) || !write(info.missingFeatures) || !write(info.bufferLoweringThreshold) ||
      !write(info.flatInputMask) || !write(info.rasterStream) || !write(uint32_t(info.streamOutputs.size())))
    return false;
  for (const VexaIrStreamOutputEntry& entry : info.streamOutputs) {
    if (!writeString(entry.semanticName) || !write(entry.semanticIndex) || !write(entry.componentMask) ||
        !write(entry.stream) || !write(entry.buffer) || !write(entry.offset) || !write(entry.stride))
      return false;
  }
  return true;
}

// Comparing the size with the bytes left, rather than adding it to the position, cannot overflow.
// The position moves only after a successful read, and a size of zero succeeds without touching
// the file. The end was taken when the reader was built, so bytes appended later stay out of
// reach.
bool VexaShaderCacheReader::readBytes(void* data, size_t size) {
  if (size > bytesLeft())
    return false;
  if (size && !m_file.read(m_position, size, data))
    return false;
  m_position += size;
  return true;
}

bool VexaShaderCacheReader::readString(std::string& text) {
  uint16_t length = 0;
  // A length that runs past the end fails before the string is resized.
  if (!read(length) || length > bytesLeft())
    return false;
  text.resize(length);
  return readBytes(text.data(), length);
}

bool VexaShaderCacheReader::readShaderIo(VexaShaderIo& io) {
  uint8_t count = 0;
  if (!read(count))
    return false;
  // The one-byte count limits this to 255 rounds, so it needs no check against the bytes left.
  for (uint32_t i = 0; i < count; i++) {
    VexaShaderIoVar var;
    if (!read(var.builtIn) || !read(var.location) || !read(var.component) || !read(var.componentCount) ||
        !read(var.isPatch) || !read(var.semanticIndex) || !readString(var.semanticName))
      return false;
    io.add(std::move(var));
  }
  return true;
}

// The range check comes last, once every field is in place. On failure metadata may hold part of a
// record or values out of range, so the caller must drop it.
bool VexaShaderCacheReader::readMetadata(VexaShaderMetadata& metadata) {
  return read(metadata.stage) && read(metadata.flags.bits) && read(metadata.specIdMask) &&
         readShaderIo(metadata.inputs) && readShaderIo(metadata.outputs) && read(metadata.inputPrimitive) &&
         read(metadata.outputPrimitive) && read(metadata.flatInputMask) && read(metadata.rasterStream) &&
         read(metadata.controlPointCount) && readBytes(metadata.streamOutStrides, sizeof(metadata.streamOutStrides)) &&
         isCacheableMetadata(metadata);
}

bool VexaShaderCacheReader::readBindingLayout(VexaBindingLayout& layout) {
  uint32_t stageMask = 0;
  uint32_t blocks = 0;
  if (!read(stageMask) || !read(blocks) || (stageMask & ~CacheStageBits) || (blocks >> VexaBindingLayout::PushDataBlockCount))
    return false;
  // Whatever the caller's layout held is replaced here. A failure further down leaves it partly
  // filled.
  layout = VexaBindingLayout(stageMask);
  for (uint32_t index = 0; index < VexaBindingLayout::PushDataBlockCount; index++) {
    VexaPushDataBlock block;
    if (!(blocks & (1u << index)))
      continue;
    // The block is checked against its stored index before it is added, since addPushData is not
    // told the index. The check after it then finds the placed block under that same index.
    if (!read(block) || !isValidPushBlock(index, block))
      return false;
    // Placing rounds the size up to the alignment: the placed block must
    // stay inside the budget too.
    layout.addPushData(block);
    if (!isValidPushBlock(index, layout.getPushData(index)))
      return false;
  }

  // Counts are checked against the bytes left before any element is read,
  // so a damaged count fails at once rather than after a long loop.
  uint32_t count = 0;
  // Widening the count to 64 bits keeps the product from wrapping on a 32-bit build, where a huge
  // count could otherwise pass as a small size.
  if (!read(count) || uint64_t(count) * sizeof(VexaShaderBinding) > bytesLeft())
    return false;
  for (uint32_t i = 0; i < count; i++) {
    VexaShaderBinding binding;
    if (!read(binding) || !isValidBinding(binding))
      return false;
    layout.addBindings(1, &binding);
  }
  // Both key lists share one format, so one loop reads them, in the order the writer stored them.
  for (bool samplerHeap : { true, false }) {
    if (!read(count) || uint64_t(count) * sizeof(VexaBindingKey) > bytesLeft())
      return false;
    for (uint32_t i = 0; i < count; i++) {
      VexaBindingKey key;
      if (!read(key) || !isValidKey(key))
        return false;
      if (samplerHeap)
        layout.addSamplerHeapEntry(key);
      else
        layout.addSpecDataEntry(key);
    }
  }
  return true;
}

// On failure the key may be partly filled; readIndex drops it and inserts only keys whose entry
// was read as well.
bool VexaShaderCacheReader::readCacheKey(VexaShaderCacheKey& key) {
  VexaIrShaderCreateInfo& info = key.createInfo;
  uint32_t count = 0;
  if (!readString(key.name) || !read(info.flags) || !read(info.spirvFlags) || !read(info.maxUniformBufferSize) ||
      !read(info.spirvLimit) || !read(info.missingFeatures) || !read(info.bufferLoweringThreshold) ||
      !read(info.flatInputMask) || !read(info.rasterStream) || !read(count))
    return false;
  // The list is sized from the count, which the bytes left bound: each
  // entry takes at least its string length and six small fields.
  constexpr uint64_t MinEntrySize = 2 + 4 + 4;
  // With 100 bytes left a count of 10 passes and 11 fails. This is only a lower bound: names take
  // further bytes, and the reads below still fail if those are missing.
  if (count * MinEntrySize > bytesLeft())
    return false;
  info.streamOutputs.resize(count);
  for (VexaIrStreamOutputEntry& entry : info.streamOutputs) {
    if (!readStreamOutputEntry(entry))
      return false;
  }
  return true;
}

// Must mirror the loop at the end of writeCacheKey field by field.
bool VexaShaderCacheReader::readStreamOutputEntry(VexaIrStreamOutputEntry& entry) {
  return readString(entry.semanticName) && read(entry.semanticIndex) && read(entry.componentMask) &&
         read(entry.stream) && read(entry.buffer) && read(entry.offset) && read(entry.stride);
}

}  // namespace vexa
