#pragma once

#include <cstdint>

#include "util/small_vector.h"

namespace vexa {

// One descriptor binding a shader declares. The packing is also its form in
// the on-disk shader cache.
struct VexaShaderBinding {
  uint8_t descriptorType = 0;
  uint8_t stages = 0;
  uint16_t resourceIndex = 0;
  uint8_t viewType = 0;
  uint8_t access = 0;
  uint16_t accessInfo = 0;
  // Bit 0 constant buffer, bit 1 multisampled image, bit 2 reached through
  // a heap index or address in push data at pushOffset.
  uint8_t flags = 0;
  uint8_t set = 0;
  uint16_t binding = 0;
  uint8_t arrayIndex = 0;
  uint8_t arraySize = 0;
  uint16_t pushOffset = 0;

  // Stage first, so the bindings of one stage stay together.
  uint64_t sortKey() const {
    return (uint64_t(stages) << 48) | (uint64_t(descriptorType) << 40) | (uint64_t(set) << 32) |
           (uint64_t(binding) << 16) | uint64_t(uint16_t(pushOffset + arrayIndex));
  }

  bool operator==(const VexaShaderBinding&) const = default;
};
static_assert(sizeof(VexaShaderBinding) == 16);

// A push-data range. Bit i of dwordMask marks dword i from the offset as a
// resource index or address written by the binding machinery.
struct VexaPushDataBlock {
  uint16_t stages = 0;
  uint16_t alignment = 0;
  uint16_t offset = 0;
  uint16_t size = 0;
  uint64_t dwordMask = 0;

  bool operator==(const VexaPushDataBlock&) const = default;
};
static_assert(sizeof(VexaPushDataBlock) == 16);

// The (stage, set, binding) under which one stage's code declares a
// resource; its 32-bit form is the binding map's lookup key.
struct VexaBindingKey {
  uint8_t stage = 0;
  uint8_t set = 0;
  uint16_t binding = 0;

  uint32_t toU32() const { return uint32_t(stage) | (uint32_t(set) << 8) | (uint32_t(binding) << 16); }
  bool operator==(const VexaBindingKey&) const = default;
};
static_assert(sizeof(VexaBindingKey) == 4);

// What a shader or a pipeline needs of the descriptor and push-data
// machinery. Plain data, copied by value.
class VexaBindingLayout {
public:
  static constexpr uint32_t PushDataBlockCount = 6;

  VexaBindingLayout() = default;
  explicit VexaBindingLayout(uint32_t stageMask) : m_stageMask(stageMask) {}

  void initEmpty() { *this = VexaBindingLayout(); }

  uint32_t getStageMask() const { return m_stageMask; }
  uint32_t getPushDataMask() const { return m_pushDataMask; }
  const VexaPushDataBlock& getPushData(uint32_t block) const { return m_pushData[block]; }
  const small_vector<VexaShaderBinding, 32>& getBindings() const { return m_bindings; }
  const small_vector<VexaBindingKey, 4>& getSamplerHeapKeys() const { return m_samplerHeapKeys; }
  const small_vector<VexaBindingKey, 4>& getSpecDataKeys() const { return m_specDataKeys; }

  // Block 0 holds push data of several stages or of compute; block 1 + i
  // that of graphics stage bit i alone.
  static uint32_t getPushDataBlockIndex(uint32_t stages);

  void addPushData(const VexaPushDataBlock& block);
  void addBindings(uint32_t count, const VexaShaderBinding* bindings);
  void addSamplerHeapEntry(VexaBindingKey key) { m_samplerHeapKeys.push_back(key); }
  void addSpecDataEntry(VexaBindingKey key) { m_specDataKeys.push_back(key); }
  void merge(const VexaBindingLayout& other);

  // Grows `target` to cover `block` as well, re-basing both dword masks
  // onto the merged start.
  static void combine(VexaPushDataBlock& target, const VexaPushDataBlock& block);

private:
  uint32_t m_stageMask = 0;
  uint32_t m_pushDataMask = 0;
  VexaPushDataBlock m_pushData[PushDataBlockCount] = {};
  small_vector<VexaShaderBinding, 32> m_bindings;
  small_vector<VexaBindingKey, 4> m_samplerHeapKeys;
  small_vector<VexaBindingKey, 4> m_specDataKeys;
};

}  // namespace vexa
