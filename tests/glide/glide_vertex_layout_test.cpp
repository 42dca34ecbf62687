/*
 * Checks how a list of vertex parameters, each a code, an enable value and a byte offset, becomes
 * a vertex stride and a set of packed 32-bit attribute words. The tests feed parameters through
 * SetParam, which brings the stride and the words up to date itself, and then read the layout's
 * fields directly. Parameters that can be read come first in the word list, by shader location,
 * and the remaining inputs follow on a second binding that supplies zeros. The tests that expect
 * warnings start a log capture before they build a layout, so that the first warning is not
 * missed.
 */
#include "glide/glide_vertex_layout.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <string>
#include <vector>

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

// Binding 1 in bits 5 to 9 of the word; the vertex data itself is binding 0, which leaves those
// bits clear.
constexpr uint32_t kZeroBinding = 1 << 5;

uint32_t Location(uint32_t word) { return word & 31; }
uint32_t Binding(uint32_t word) { return (word >> 5) & 31; }
// The offset has 11 bits, 0 to 2047. The format lies between binding and offset, in bits 10 to 16.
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
  // The furthest end decides: Q1 starts at 56 and takes 4 bytes, which gives 60.
  EXPECT_EQ(60u, layout.stride);
  ASSERT_EQ(14u, layout.attributeCount);
  // Sorted by location, not by the order of the SetParam calls: RGB is set second but comes fifth,
  // at location 5 with offset 12.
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
  // An input that reads zeros still needs a format of the numeric type its shader input has, so
  // location 6 stays an integer format.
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
  // The stride is the largest offset plus size of the parameters in use, and at least 8. In the
  // last case RGB ends at 0 + 12 and Z at 4 + 4, so the result is 12 although Z starts later.
  const Case cases[] = {
      {"XY only", {{GR_PARAM_XY, 1, 0}}, 8},
      {"RGB only", {{GR_PARAM_RGB, 1, 12}}, 24},
      {"ST0 last", {{GR_PARAM_XY, 1, 0}, {GR_PARAM_ST0, 1, 16}}, 24},
      {"PARGB last", {{GR_PARAM_XY, 1, 0}, {GR_PARAM_PARGB, 1, 8}}, 12},
      {"all disabled", {{GR_PARAM_XY, 0, 0}, {GR_PARAM_ST0, 0, 40}}, 8},
      {"enabled 2 is not present", {{GR_PARAM_XY, 1, 0}, {GR_PARAM_Z, 2, 40}}, 8},
      {"unknown code adds nothing", {{GR_PARAM_XY, 1, 0}, {0x99, 1, 40}}, 8},
      {"overlapping RGB reaches past Z", {{GR_PARAM_RGB, 1, 0}, {GR_PARAM_Z, 1, 4}}, 12},
  };
  for (const Case& c : cases) {
    GlideVertexLayout layout;
    for (const Param& p : c.params)
      layout.SetParam(p.code, p.enable, p.offset);
    EXPECT_EQ(c.stride, layout.stride) << c.name;
  }
  GlideVertexLayout empty;
  // Without a SetParam call nothing has computed the stride yet, so the minimum of 8 is asked for
  // explicitly.
  empty.Rebuild();
  EXPECT_EQ(8u, empty.stride);
}

TEST(GlideVertexLayout, SetParamReportsChanges) {
  GlideVertexLayout layout;
  // The result tells whether the stored setting changed, not whether the parameter is in use: 2 is
  // stored as a new value, yet only 1 enables.
  EXPECT_EQ(1u, layout.SetParam(GR_PARAM_Z, 2, 8));
  EXPECT_FALSE(layout.IsEnabled(GR_PARAM_Z));
  EXPECT_EQ(0u, layout.SetParam(GR_PARAM_Z, 2, 8));
  EXPECT_EQ(1u, layout.SetParam(GR_PARAM_Z, 1, 8));
  EXPECT_TRUE(layout.IsEnabled(GR_PARAM_Z));
  EXPECT_EQ(0u, layout.SetParam(GR_PARAM_Z, 1, 8));
  EXPECT_FALSE(layout.IsEnabled(GR_PARAM_W));
  // The query for W must not leave an entry behind, as a lookup that inserts missing keys would.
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
  // Z ends at 2040 + 4. ST0 would have ended at 2052, but a parameter that is not read does not
  // count.
  EXPECT_EQ(2044u, layout.stride);
  ASSERT_EQ(1u, log.messages().size()) << "once per process";
  EXPECT_EQ(GlideLogLevel::Warn, log.messages()[0].level);

  layout.SetParam(GR_PARAM_Q, 1, 4096);
  EXPECT_EQ(1u, Binding(layout.attributes[2])) << "Q reads zeros";
  EXPECT_EQ(2044u, layout.stride);
  // Adding any size to this offset overflows a signed 32-bit integer; a wrapped, negative end must
  // not slip through the range check.
  layout.SetParam(GR_PARAM_Q, 1, 0x7FFFFFFF);
  EXPECT_EQ(2044u, layout.stride);
  EXPECT_EQ(1u, log.messages().size());
}

// What a game sets that no shader reads sizes nothing: each layout gives
// the stride of its parameters alone, whatever comes after them, and each
// kind of setting is warned about once per process.
TEST(GlideVertexLayout, IgnoredParametersAddNothingToTheStride) {
  struct Case {
    const char* name;
    Param ignored;
  };
  // Shifted left by 17 in a 32-bit word, both Q offsets lose their only set bit and would pass for
  // offset 0. ST2 ends at 2040 + 8 = 2048, and 0x1A is 26, which leaves 2 when divided by 4.
  const Case cases[] = {
      {"Q far out", {GR_PARAM_Q, 1, 0x2000000}},
      {"Q past the attribute word", {GR_PARAM_Q, 1, 0x10000}},
      {"ST2 ending past the attribute word", {GR_PARAM_ST2, 1, 2040}},
      {"Z off a 4-byte boundary", {GR_PARAM_Z, 1, 0x1A}},
      {"A before the vertex", {GR_PARAM_A, 1, -8}},
      {"unknown code", {0x0A, 1, 0xA83}},
      {"unknown code far out", {0xFFFFFFFF, 1, 0x7FFFFFFF}},
  };
  const Param used[] = {{GR_PARAM_XY, 1, 0}, {GR_PARAM_RGB, 1, 8}};
  for (const bool after : {false, true}) {
    // Both passes expect the same two warnings, so a new capture has to make the once-only
    // warnings appear again.
    test::GlideLogCapture log;
    for (const Case& c : cases) {
      const GlideVertexLayout plain = LayoutOf({used[0], used[1]});
      const GlideVertexLayout layout = after ? LayoutOf({used[0], used[1], c.ignored})
                                             : LayoutOf({c.ignored, used[0], used[1]});
      EXPECT_EQ(20u, layout.stride) << c.name;
      EXPECT_EQ(plain.attributes, layout.attributes) << c.name;
    }
    std::vector<std::string> texts = log.texts();
    // Five cases have a bad offset and two an unknown code; only the first of each kind is logged,
    // so the texts depend on the order of the cases.
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ("Vertex parameter 4 at offset 33554432 lies outside the attribute range or off a 4-byte boundary and "
              "is ignored",
              texts[0]);
    EXPECT_EQ("Vertex parameter 10 is unknown and is ignored", texts[1]);
  }
}

TEST(GlideVertexLayout, OffsetsOffAFourByteBoundaryAreNotRead) {
  // Vulkan reads float attributes only at aligned addresses.
  test::GlideLogCapture log;
  GlideVertexLayout layout = LayoutOf({{GR_PARAM_XY, 1, 0}, {GR_PARAM_Z, 1, 8}, {GR_PARAM_Q, 1, 5}});
  EXPECT_EQ(0u, Location(layout.attributes[0]));
  EXPECT_EQ(1u, Location(layout.attributes[1]));
  EXPECT_EQ(8u, Offset(layout.attributes[1]));
  EXPECT_EQ(1u, Binding(layout.attributes[2])) << "Q reads zeros";
  EXPECT_EQ(1u, log.messages().size());
  // The stride falls from 12 to the 8 bytes of XY. Q at offset 5 would end at 9 if it counted.
  layout.SetParam(GR_PARAM_Z, 0, 8);
  EXPECT_EQ(8u, layout.stride);
}

}  // namespace
}  // namespace vexa
