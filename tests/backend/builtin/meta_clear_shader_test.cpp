// The compute clear's names, workgroup sizes and generated modules.

#include <gtest/gtest.h>

#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_clear_shader.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa {
namespace {

// One key with the name and workgroup size expected of it. The name also becomes the test's
// suffix, so it must be unique in the table and hold only letters, digits and underscores.
struct ClearKeyCase {
  uint32_t viewType;
  VkFormat format;
  const char* name;
  uint32_t x, y, z;
};

// Each size multiplies to 64 invocations: 64 * 1 * 1, 8 * 8 * 1 or 4 * 4 * 4. An array view has
// the size of its plain counterpart, so a workgroup doesn't extend over layers.
const ClearKeyCase ClearKeys[] = {
    {VexaMetaClearBufferViewType, VK_FORMAT_R32_UINT, "meta_cs_clear_buffer_r32_uint", 64, 1, 1},
    {VK_IMAGE_VIEW_TYPE_1D, VK_FORMAT_R8G8B8A8_SINT, "meta_cs_clear_image_1d_r8g8b8a8_sint", 64, 1, 1},
    {VK_IMAGE_VIEW_TYPE_1D_ARRAY, VK_FORMAT_R32_SFLOAT, "meta_cs_clear_image_1d_array_r32_sfloat", 64, 1, 1},
    {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R16G16_SFLOAT, "meta_cs_clear_image_2d_r16g16_sfloat", 8, 8, 1},
    {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R16G16B16A16_SFLOAT, "meta_cs_clear_image_2d_array_r16g16b16a16_sfloat",
     8, 8, 1},
    {VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_R8G8B8A8_UNORM, "meta_cs_clear_image_3d_r8g8b8a8_unorm", 4, 4, 4},
};

class MetaClearShader : public testing::TestWithParam<ClearKeyCase> {};

TEST_P(MetaClearShader, NamesSizesAndFinishesIntoAValidModule) {
  const ClearKeyCase& c = GetParam();
  const VexaMetaClearPipelineKey key = {c.viewType, uint32_t(c.format)};
  EXPECT_EQ(c.name, getMetaClearShaderName(key));
  const auto size = getMetaClearWorkgroupSize(c.viewType);
  // Has to be an assertion that ends the test, since the lines below dereference the optional.
  ASSERT_TRUE(size);
  EXPECT_EQ(c.x, size->x);
  EXPECT_EQ(c.y, size->y);
  EXPECT_EQ(c.z, size->z);

  test::RecordingShaderSink sink;
  const std::vector<uint32_t> words = generateMetaClearShader(key, 0, sink);
  // Generation reports failure as an empty module. The first logged line is added to the message
  // if there is one.
  ASSERT_FALSE(words.empty()) << (sink.lines.empty() ? "" : sink.lines.front().text);
  EXPECT_TRUE(irkit::test::passesSpirvVal(words, true));
}

INSTANTIATE_TEST_SUITE_P(Keys, MetaClearShader, testing::ValuesIn(ClearKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// Cube views are cleared through their 2D-array view by the context; a cube
// key, or a view type outside the enumeration, is refused, not guessed.
TEST(MetaClearShaderKeys, CubesAndUnknownViewTypesHaveNoClear) {
  test::RecordingShaderSink sink;
  // 7 is the first value after VK_IMAGE_VIEW_TYPE_CUBE_ARRAY (6), and 1000 lies far outside. The
  // size query and the generator are both checked, so neither may accept a view type that the
  // other refuses.
  for (uint32_t viewType : {uint32_t(VK_IMAGE_VIEW_TYPE_CUBE), uint32_t(VK_IMAGE_VIEW_TYPE_CUBE_ARRAY), 7u, 1000u}) {
    EXPECT_FALSE(getMetaClearWorkgroupSize(viewType)) << viewType;
    EXPECT_TRUE(generateMetaClearShader({viewType, VK_FORMAT_R8G8B8A8_UNORM}, 0, sink).empty()) << viewType;
  }
}

}  // namespace
}  // namespace vexa
