#include "glide/glide_vertex_layout.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include "glide/glide_types.h"
#include "glide_log_capture.h"

namespace vexa {
namespace {

struct Param {
  uint32_t code;
  uint32_t enable;
  int32_t offset;
};

GlideVertexLayout LayoutOf(std::initializer_list<Param> params) {
  GlideVertexLayout layout;
  for (const Param& p : params)
    layout.SetParam(p.code, p.enable, p.offset);
  return layout;
}

constexpr uint32_t kZeroBinding = 1 << 5;

uint32_t Location(uint32_t word) { return word & 31; }
uint32_t Binding(uint32_t word) { return (word >> 5) & 31; }
uint32_t Offset(uint32_t word) { return (word >> 17) & 0x7FF; }

TEST(GlideVertexLayout, Glide2xVertex) {
  const GlideVertexLayout layout = LayoutOf({
      {GR_PARAM_XY, 1, 0},
      {GR_PARAM_RGB, 1, 12},
      {GR_PARAM_Z, 1, 24},
      {GR_PARAM_A, 1, 28},
      {GR_PARAM_W, 1, 32},
      {GR_PARAM_ST0, 1, 36},
      {GR_PARAM_Q0, 1, 44},
      {GR_PARAM_ST1, 1, 48},
      {GR_PARAM_Q1, 1, 56},
  });
  EXPECT_EQ(60u, layout.stride);
  ASSERT_EQ(14u, layout.attributeCount);
  const uint32_t locations[] = {0, 1, 2, 4, 5, 7, 8, 10, 11};
  const uint32_t offsets[] = {0, 24, 32, 28, 12, 36, 48, 44, 56};
  const uint32_t formats[] = {VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32_SFLOAT,       VK_FORMAT_R32_SFLOAT,
                              VK_FORMAT_R32_SFLOAT,    VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
                              VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32_SFLOAT,       VK_FORMAT_R32_SFLOAT};
  for (uint32_t i = 0; i < 9; i++) {
    EXPECT_EQ(locations[i] | formats[i] << 10 | offsets[i] << 17, layout.attributes[i]) << i;
  }
  // Every other shader input reads zeros from the binding without buffer.
  const uint32_t absent[] = {3, 6, 9, 12, 13};
  const uint32_t absentFormats[] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R32G32_SFLOAT,
                                    VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_SFLOAT};
  for (uint32_t k = 0; k < 5; k++)
    EXPECT_EQ(absent[k] | kZeroBinding | absentFormats[k] << 10, layout.attributes[9 + k]) << k;
}

TEST(GlideVertexLayout, Strides) {
  struct Case {
    const char* name;
    std::vector<Param> params;
    uint32_t stride;
  };
  const Case cases[] = {
      {"XY only", {{GR_PARAM_XY, 1, 0}}, 8},
      {"RGB only", {{GR_PARAM_RGB, 1, 12}}, 24},
      {"ST0 last", {{GR_PARAM_XY, 1, 0}, {GR_PARAM_ST0, 1, 16}}, 24},
      {"PARGB last", {{GR_PARAM_XY, 1, 0}, {GR_PARAM_PARGB, 1, 8}}, 12},
      {"all disabled", {{GR_PARAM_XY, 0, 0}, {GR_PARAM_ST0, 0, 40}}, 8},
      {"enabled 2 is not present", {{GR_PARAM_XY, 1, 0}, {GR_PARAM_Z, 2, 40}}, 8},
      {"unknown code adds nothing", {{GR_PARAM_XY, 1, 0}, {0x99, 1, 40}}, 40},
  };
  for (const Case& c : cases) {
    GlideVertexLayout layout;
    for (const Param& p : c.params)
      layout.SetParam(p.code, p.enable, p.offset);
    EXPECT_EQ(c.stride, layout.stride) << c.name;
  }
  GlideVertexLayout empty;
  empty.Rebuild();
  EXPECT_EQ(8u, empty.stride);
}

TEST(GlideVertexLayout, SetParamReportsChanges) {
  GlideVertexLayout layout;
  EXPECT_EQ(1u, layout.SetParam(GR_PARAM_Z, 2, 8));
  EXPECT_FALSE(layout.IsEnabled(GR_PARAM_Z));
  EXPECT_EQ(0u, layout.SetParam(GR_PARAM_Z, 2, 8));
  EXPECT_EQ(1u, layout.SetParam(GR_PARAM_Z, 1, 8));
  EXPECT_TRUE(layout.IsEnabled(GR_PARAM_Z));
  EXPECT_EQ(0u, layout.SetParam(GR_PARAM_Z, 1, 8));
  EXPECT_FALSE(layout.IsEnabled(GR_PARAM_W));
  EXPECT_EQ(0u, layout.enabled.count(GR_PARAM_W));
}

TEST(GlideVertexLayout, OffsetsBeyondTheAttributeWordAreNotRead) {
  // An 11-bit offset field: 2040 still fits a 4-byte Z, 2044 + 8 does not
  // fit ST0, and negative offsets never fit. None may wrap to a small offset.
  test::GlideLogCapture log;
  GlideVertexLayout layout = LayoutOf({
      {GR_PARAM_XY, 1, 0},
      {GR_PARAM_Z, 1, 2040},
      {GR_PARAM_ST0, 1, 2044},
      {GR_PARAM_W, 1, -4},
  });
  ASSERT_EQ(14u, layout.attributeCount);
  EXPECT_EQ(0u, Location(layout.attributes[0]));
  EXPECT_EQ(1u, Location(layout.attributes[1]));
  EXPECT_EQ(2040u, Offset(layout.attributes[1]));
  for (uint32_t k = 2; k < 14; k++) {
    EXPECT_EQ(1u, Binding(layout.attributes[k])) << k;
    EXPECT_EQ(0u, Offset(layout.attributes[k])) << k;
  }
  EXPECT_EQ(2052u, layout.stride);
  EXPECT_EQ(2u, log.messages().size());

  log.clear();
  layout.SetParam(GR_PARAM_Q, 1, 4096);
  EXPECT_EQ(1u, Binding(layout.attributes[2])) << "Q reads zeros";
  EXPECT_EQ(4100u, layout.stride);
  ASSERT_EQ(1u, log.messages().size());
  EXPECT_EQ(GlideLogLevel::Warn, log.messages()[0].level);

  layout.SetParam(GR_PARAM_Q, 1, 0x7FFFFFFF);
  EXPECT_EQ(0x7FFFFFFFu + 4, layout.stride);
}

TEST(GlideVertexLayout, OffsetsOffAFourByteBoundaryAreNotRead) {
  // Vulkan reads float attributes only at aligned addresses; the vertex
  // still spans the odd offset, which the draw pads to a 4-byte step.
  test::GlideLogCapture log;
  GlideVertexLayout layout = LayoutOf({{GR_PARAM_XY, 1, 0}, {GR_PARAM_Z, 1, 8}, {GR_PARAM_Q, 1, 5}});
  EXPECT_EQ(0u, Location(layout.attributes[0]));
  EXPECT_EQ(1u, Location(layout.attributes[1]));
  EXPECT_EQ(8u, Offset(layout.attributes[1]));
  EXPECT_EQ(1u, Binding(layout.attributes[2])) << "Q reads zeros";
  EXPECT_EQ(1u, log.messages().size());
  layout.SetParam(GR_PARAM_Z, 0, 8);
  EXPECT_EQ(9u, layout.stride);
}

}  // namespace
}  // namespace vexa
