/*
 * Checks the list of shader interface variables: the order it keeps, its location mask, its
 * growth, and the rule that decides whether a consumer stage can read what a producer stage
 * writes. Small builders make variables and lists, and the compatibility test runs them through a
 * table whose case name is printed on a mismatch.
 */
#include <gtest/gtest.h>

#include "backend/shaders/shader_io.h"

namespace vexa {
namespace {

// Leaves `builtIn` at its default, which is what makes the variable count as a user variable.
VexaShaderIoVar user(uint8_t location, uint8_t componentCount, uint8_t component = 0) {
  VexaShaderIoVar var;
  var.location = location;
  var.component = component;
  var.componentCount = componentCount;
  return var;
}

VexaShaderIoVar builtIn(int32_t number, uint8_t componentCount = 1) {
  VexaShaderIoVar var;
  var.builtIn = number;
  var.componentCount = componentCount;
  return var;
}

VexaShaderIo list(std::initializer_list<VexaShaderIoVar> vars) {
  VexaShaderIo io;
  for (const VexaShaderIoVar& var : vars)
    io.add(var);
  return io;
}

TEST(ShaderIoTest, KeepsBuiltInsFirstAndUserVariablesByLocationByte) {
  // Added out of order on purpose. The expected order is built-ins 0 and 3, then locations 2, 31
  // and 32. A 32-bit mask has no bit for location 0x20, and bit 0 is expected in its place: 32
  // modulo 32 is 0.
  VexaShaderIo io = list({user(2, 4), builtIn(3, 4), builtIn(0, 4), user(0x20, 4), user(31, 4)});
  ASSERT_EQ(5u, io.size());
  EXPECT_EQ(0, io[0].builtIn);
  EXPECT_EQ(3, io[1].builtIn);
  EXPECT_EQ(2u, io[2].location);
  EXPECT_EQ(31u, io[3].location);
  EXPECT_EQ(0x20u, io[4].location);
  EXPECT_EQ((1u << 0) | (1u << 2) | (1u << 31), io.getLocationMask());
}

TEST(ShaderIoTest, GrowsPastItsInlineRoomInOrder) {
  VexaShaderIo io;
  // Locations arrive from 32 down to 0, so each new variable belongs in front of all earlier ones.
  // This exercises shifting as well as growth, and the 33rd entry is the one that needs room for
  // 64.
  for (uint32_t i = 0; i < 33; i++)
    io.add(user(uint8_t(32 - i), 1));
  EXPECT_EQ(33u, io.size());
  EXPECT_EQ(64u, io.capacity());
  for (uint32_t i = 0; i < 33; i++)
    EXPECT_EQ(i, io[i].location);

  VexaShaderIo copy = io;
  EXPECT_TRUE(copy == io);
}

TEST(ShaderIoTest, ListFromLocationMask) {
  // 5 is binary 101, so locations 0 and 2 are listed, with four components each. An empty mask
  // gives an empty list.
  VexaShaderIo io = VexaShaderIo::forLocationMask(5);
  ASSERT_EQ(2u, io.size());
  EXPECT_EQ(0u, io[0].location);
  EXPECT_EQ(2u, io[1].location);
  EXPECT_EQ(4u, io[1].componentCount);
  EXPECT_EQ(0u, VexaShaderIo::forLocationMask(0).size());
}

// `consumer` and `producer` are stage bits: 0x1 is vertex, 0x8 geometry and 0x10 fragment.
// `matchSemantics` decides whether names and indices are compared on top of locations and
// components.
struct CompatibilityCase {
  const char* name;
  uint32_t consumer;
  VexaShaderIo inputs;
  uint32_t producer;
  VexaShaderIo outputs;
  bool matchSemantics;
  bool compatible;
};

VexaShaderIoVar named(uint8_t location, const char* name, uint32_t index) {
  VexaShaderIoVar var = user(location, 4);
  var.semanticName = name;
  var.semanticIndex = index;
  return var;
}

// Equal to `user(location, 4)` except for the patch flag, so a mismatch between the two can come
// only from that flag.
VexaShaderIoVar patch(uint8_t location) {
  VexaShaderIoVar var = user(location, 4);
  var.isPatch = 1;
  return var;
}

TEST(ShaderIoTest, Compatibility) {
  // User variables may be read in part: 2 of 4 written components pass, 4 of 2 fail, and the first
  // component must agree. Clip distances are stricter, as reading 2 of 4 fails.
  const CompatibilityCase cases[] = {
      {"empty inputs", 0x10, {}, 0x1, {}, false, true},
      {"position is a fragment system value", 0x10, list({builtIn(0, 4)}), 0x1, {}, false, true},
      {"primitive id after a vertex shader", 0x10, list({builtIn(7)}), 0x1, {}, false, true},
      {"primitive id after a geometry shader", 0x10, list({builtIn(7)}), 0x8, {}, false, false},
      {"primitive id written by a geometry shader", 0x10, list({builtIn(7)}), 0x8, list({builtIn(7)}), false, true},
      {"clip distance counts must match", 0x10, list({builtIn(3, 2)}), 0x1, list({builtIn(3, 4)}), false, false},
      {"fewer components read", 0x10, list({user(1, 2)}), 0x1, list({user(1, 4)}), false, true},
      {"more components read", 0x10, list({user(1, 4)}), 0x1, list({user(1, 2)}), false, false},
      {"other first component", 0x10, list({user(1, 2, 2)}), 0x1, list({user(1, 4)}), false, false},
      {"patch differs", 0x4, list({patch(1)}), 0x2, list({user(1, 4)}), false, false},
      {"only system values", 0x10, list({builtIn(15, 4), builtIn(0, 4)}), 0x1, {}, false, true},
      {"user input without producer", 0x10, list({user(0, 4)}), 0x1, {}, false, false},
      {"semantics fold ASCII case", 0x10, list({named(0, "TEXCOORD", 0)}), 0x1, list({named(0, "TexCoord", 0)}),
       true, true},
      {"semantic index differs", 0x10, list({named(0, "COLOR", 0)}), 0x1, list({named(0, "COLOR", 1)}), true,
       false},
      {"semantics ignored", 0x10, list({named(0, "COLOR", 0)}), 0x1, list({named(0, "OTHER", 1)}), false, true},
  };
  for (const CompatibilityCase& c : cases) {
    EXPECT_EQ(c.compatible,
              VexaShaderIo::checkCompatibility(c.consumer, c.inputs, c.producer, c.outputs, c.matchSemantics))
        << c.name;
  }
}

}  // namespace
}  // namespace vexa
