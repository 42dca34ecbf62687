#pragma once

#include <cstdint>

#include <spirv/unified1/spirv.hpp11>

#include "irkit/util/small_vector.h"

namespace irkit::spirv {

// The operand words of one instruction, gathered before it is appended whole.
using SpirvOperandWords = util::small_vector<uint32_t, 24>;

// Memory operands of an OpLoad or OpStore: the mask, then one word for each
// set bit that takes one, from the lowest bit up.
struct SpirvMemoryOperands {
  uint32_t mask = 0;
  uint32_t alignment = 0;
  uint32_t availableScopeId = 0;
  uint32_t visibleScopeId = 0;

  void push(SpirvOperandWords& words) const {
    if (!mask)
      return;

    words.push_back(mask);
    if (mask & uint32_t(spv::MemoryAccessMask::Aligned))
      words.push_back(alignment);
    if (mask & uint32_t(spv::MemoryAccessMask::MakePointerAvailable))
      words.push_back(availableScopeId);
    if (mask & uint32_t(spv::MemoryAccessMask::MakePointerVisible))
      words.push_back(visibleScopeId);
  }
};

// Image operands of an image instruction, written the same way; Grad takes
// two words, the x gradient first.
struct SpirvImageOperands {
  uint32_t mask = 0;
  uint32_t biasId = 0;
  uint32_t lodId = 0;
  uint32_t constOffsetId = 0;
  uint32_t gradXId = 0;
  uint32_t gradYId = 0;
  uint32_t offsetId = 0;
  uint32_t sampleId = 0;
  uint32_t minLodId = 0;
  uint32_t texelAvailableScopeId = 0;
  uint32_t texelVisibleScopeId = 0;

  void set(spv::ImageOperandsMask bit) {
    mask |= uint32_t(bit);
  }

  void push(SpirvOperandWords& words) const {
    if (!mask)
      return;

    auto has = [this] (spv::ImageOperandsMask bit) { return (mask & uint32_t(bit)) != 0u; };

    words.push_back(mask);
    if (has(spv::ImageOperandsMask::Bias))
      words.push_back(biasId);
    if (has(spv::ImageOperandsMask::Lod))
      words.push_back(lodId);
    if (has(spv::ImageOperandsMask::Grad)) {
      words.push_back(gradXId);
      words.push_back(gradYId);
    }
    if (has(spv::ImageOperandsMask::ConstOffset))
      words.push_back(constOffsetId);
    if (has(spv::ImageOperandsMask::Offset))
      words.push_back(offsetId);
    if (has(spv::ImageOperandsMask::Sample))
      words.push_back(sampleId);
    if (has(spv::ImageOperandsMask::MinLod))
      words.push_back(minLodId);
    if (has(spv::ImageOperandsMask::MakeTexelAvailable))
      words.push_back(texelAvailableScopeId);
    if (has(spv::ImageOperandsMask::MakeTexelVisible))
      words.push_back(texelVisibleScopeId);
  }
};

}
