/*
 * Checks how push turns optional memory and image operands into words: the mask first, then the
 * words that its set bits call for. Values whose bit is clear must leave no trace, so the tests
 * also fill in fields that the mask does not select. The image cases share one parameterised test,
 * fed from a table of masks and expected words.
 */
#include <gtest/gtest.h>

#include <vector>

#include "irkit/spirv/spirv_operands.h"

using namespace irkit::spirv;

namespace {

std::vector<uint32_t> toVector(const SpirvOperandWords& words) {
  return std::vector<uint32_t>(words.begin(), words.end());
}

}

TEST(SpirvMemoryOperands, EmptyMaskWritesNothing) {
  // The 7 is already in the list, so this also shows that push appends. With mask 0, neither a
  // mask word nor the alignment may follow it.
  SpirvOperandWords words = { 7 };
  SpirvMemoryOperands { .alignment = 16 }.push(words);
  EXPECT_EQ(std::vector<uint32_t> { 7 }, toVector(words));
}

TEST(SpirvMemoryOperands, OperandsFollowTheMaskInBitOrder) {
  SpirvMemoryOperands operands = {
    .mask = uint32_t(spv::MemoryAccessMask::NonPrivatePointer | spv::MemoryAccessMask::MakePointerVisible
                   | spv::MemoryAccessMask::MakePointerAvailable | spv::MemoryAccessMask::Aligned
                   | spv::MemoryAccessMask::Volatile),
    .alignment = 4, .availableScopeId = 21, .visibleScopeId = 22 };

  SpirvOperandWords words;
  operands.push(words);
  // 0x3b is Volatile 0x1, Aligned 0x2, available 0x8, visible 0x10 and NonPrivatePointer 0x20.
  // Volatile and NonPrivatePointer bring no word of their own.
  EXPECT_EQ((std::vector<uint32_t> { 0x3bu, 4, 21, 22 }), toVector(words));
}

struct ImageOperandCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  spv::ImageOperandsMask mask;
  // The whole expected output with the mask in front; empty for an empty mask.
  std::vector<uint32_t> words;
};

class SpirvImageOperandsWords : public testing::TestWithParam<ImageOperandCase> { };

// Ids: bias 1, lod 2, const offset 3, grad 4 and 5, offset 6, sample 7,
// min lod 8, texel scopes 9 and 10.
TEST_P(SpirvImageOperandsWords, FollowTheMaskInBitOrder) {
  // Each field holds a different number, so a swapped or stray word shows up in the comparison.
  SpirvImageOperands operands = {
    .mask = uint32_t(GetParam().mask), .biasId = 1, .lodId = 2, .constOffsetId = 3, .gradXId = 4, .gradYId = 5,
    .offsetId = 6, .sampleId = 7, .minLodId = 8, .texelAvailableScopeId = 9, .texelVisibleScopeId = 10 };

  SpirvOperandWords words;
  operands.push(words);
  EXPECT_EQ(GetParam().words, toVector(words));
}

// For example, Grad 0x4 with MinLod 0x80 gives the mask 0x84, then both gradient ids 4 and 5, then
// 8.
INSTANTIATE_TEST_SUITE_P(Table, SpirvImageOperandsWords, testing::Values(
  ImageOperandCase { .name = "none", .mask = spv::ImageOperandsMask::MaskNone, .words = { } },
  ImageOperandCase { .name = "lod_then_const_offset",
    .mask = spv::ImageOperandsMask::ConstOffset | spv::ImageOperandsMask::Lod, .words = { 0xa, 2, 3 } },
  ImageOperandCase { .name = "grad_takes_two_words",
    .mask = spv::ImageOperandsMask::Grad | spv::ImageOperandsMask::MinLod, .words = { 0x84, 4, 5, 8 } },
  ImageOperandCase { .name = "bias_offset_sample",
    .mask = spv::ImageOperandsMask::Sample | spv::ImageOperandsMask::Offset | spv::ImageOperandsMask::Bias,
    .words = { 0x51, 1, 6, 7 } },
  ImageOperandCase { .name = "texel_scopes",
    .mask = spv::ImageOperandsMask::MakeTexelVisible | spv::ImageOperandsMask::MakeTexelAvailable
          | spv::ImageOperandsMask::NonPrivateTexel,
    .words = { 0x700, 9, 10 } },
  ImageOperandCase { .name = "bits_without_words",
    .mask = spv::ImageOperandsMask::NonPrivateTexel | spv::ImageOperandsMask::VolatileTexel, .words = { 0xc00 } }
), [] (const auto& info) { return std::string(info.param.name); });
