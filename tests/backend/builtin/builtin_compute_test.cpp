// A generated compute clear on the real driver with the validation layer:
// the bounds-guarded store writes exactly the texels of its extent.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "backend/builtin/builtin_shader_table.h"
#include "backend/builtin/builtin_test_support.h"
#include "support/vulkan_compute_device.h"

namespace vexa {
namespace {

using BuiltInComputeShader = test::VulkanComputeDevice;

TEST_F(BuiltInComputeShader, ClearWritesExactlyItsExtent) {
  constexpr uint32_t Width = 20;
  constexpr uint32_t Height = 12;

  // The layout the generator declares: value at 0, offset at 16, extent at 32.
  struct ClearPushData {
    std::array<float, 4> value;
    std::array<uint32_t, 4> offset;
    std::array<uint32_t, 3> extent;
  };

  test::RecordingShaderSink sink;
  const std::vector<uint32_t> words = test::generateBuiltInShader(
    *test::findBuiltInShaderCase("meta_cs_clear_image_2d_r32g32b32a32_sfloat"), "meta_cs_clear", sink);
  ASSERT_FALSE(words.empty());
  ComputePipeline pipeline = createComputePipeline(words, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sizeof(ClearPushData));

  // An offset and an extent smaller than the image, and more threads than
  // either: the guard and the offset decide which texels change.
  const ClearPushData push = { .value = { 0.25f, 0.5f, 0.75f, 1.0f }, .offset = { 3, 1, 0, 0 },
    .extent = { 13, 9, 1 } };
  const std::vector<float> texels = dispatchOnZeroedImage(pipeline, Width, Height, &push, sizeof(push), 3, 2);

  EXPECT_EQ(0u, countWrongTexels(texels, Width, Height, push.value, [&] (uint32_t x, uint32_t y) {
    return x >= push.offset[0] && x < push.offset[0] + push.extent[0]
        && y >= push.offset[1] && y < push.offset[1] + push.extent[1];
  }));
}

}  // namespace
}  // namespace vexa
