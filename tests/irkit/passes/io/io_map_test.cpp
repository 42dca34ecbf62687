/*
 * Checks how shader inputs and outputs are reduced to 16-bit keys, collected in a sorted map, and
 * compared to decide whether two stages fit together. Several tests parse a small program from
 * text, look its declarations up by their names there, and compare raw key bits. In those bits the
 * low part holds the location or built-in number, 0x40 marks a patch constant, 0x80 marks a
 * built-in, and the bits from 0x100 up are the component mask. The last two tests query entry
 * point, stage, stream and semantics.
 */
#include <gtest/gtest.h>

#include "irkit/passes/io/io_test.h"

namespace irkit::test {

using namespace ir;

namespace {

IoKey key(uint16_t bits) {
  return IoKey::fromBits(bits);
}

// Keeps the map's own order, so comparing with a literal list checks the sorting and the
// duplicates too.
std::vector<uint16_t> keyBits(const IoMap& map) {
  std::vector<uint16_t> bits;
  for (IoKey k : map.keys)
    bits.push_back(k.getBits());
  return bits;
}

TEST(IrkitIoMap, KeysSortByLocationThenFirstComponentAndKeepDuplicates) {
  IoMap map;
  map.add(key(0x0F01), { });
  map.add(key(0x0F00), { });
  map.add(key(0x0C02), { });
  map.add(key(0x0302), { });
  map.add(key(0x0F00), { });
  // Location decides first, so 0x0F01 precedes 0x0302. At location 2 the mask 0x3 starts at
  // component 0 and 0xC at component 2, which puts 0x0302 ahead of 0x0C02.
  EXPECT_EQ((std::vector<uint16_t> { 0x0F00, 0x0F00, 0x0F01, 0x0302, 0x0C02 }), keyBits(map));
  EXPECT_TRUE(map.entries.empty());
}

TEST(IrkitIoMap, SemanticsAreKeptOnlyWithANameAndFoundIgnoringAsciiCase) {
  IoMap map;
  IoSemantic color { "COLOR", 1 };
  map.add(key(0x0C03), std::move(color));
  // A semantic that is moved in is taken over, leaving the caller's name empty.
  EXPECT_TRUE(color.name.empty());
  // An empty name makes no entry, so the index 5 is dropped and a later lookup gives index 0.
  map.add(key(0x0F04), IoSemantic { "", 5 });
  ASSERT_EQ(1u, map.entries.size());

  IoSemantic found = map.findSemantic(key(0x0C03));
  EXPECT_EQ("COLOR", found.name);
  EXPECT_EQ(1u, found.index);
  EXPECT_EQ("", map.findSemantic(key(0x0F04)).name);
  EXPECT_EQ(0u, map.findSemantic(key(0x0F04)).index);

  EXPECT_TRUE(map.findKeyBySemantic("color", 1).found);
  EXPECT_EQ(0x0C03, map.findKeyBySemantic("CoLoR", 1).key.getBits());
  EXPECT_FALSE(map.findKeyBySemantic("color", 0).found);
  // The whole length counts: neither a prefix nor a longer name matches.
  EXPECT_FALSE(map.findKeyBySemantic("colo", 1).found);
  EXPECT_FALSE(map.findKeyBySemantic("color\xc3\x89", 1).found);
  // The second bytes, 0xA9 and 0x89, differ just in bit 0x20, the one that separates ASCII cases,
  // yet they must not fold.
  EXPECT_FALSE(equalIgnoringAsciiCase("\xc3\xa9", "\xc3\x89"));
}

TEST(IrkitIoMap, KeysOfDeclarations) {
  IrProgram program = parseStage(2, R"(
    %out = DclOutput f32x3 %ep 4 1 0
    %clip = DclInputBuiltIn f32[6] %ep 1 0
    %clipScalar = DclInputBuiltIn f32 %ep 1 0
    %pos = DclOutputBuiltIn f32x4 %ep 0 0
    %patchIn = DclInput f32x2 %ep 3 0 0
    %cpIn = DclInput f32x2[3] %ep 3 0 0
  )", "");
  const Builder& b = program.builder;
  // Three components starting at component 1 give the mask 0b1110, hence 0x0E above location 4.
  EXPECT_EQ(0x0E04, computeIoKey(ShaderStage::Vertex, b.getOp(program["out"])).getBits());
  // A hull output that is no array belongs to the patch, not to a control point, which adds 0x40.
  EXPECT_EQ(0x0E44, computeIoKey(ShaderStage::Hull, b.getOp(program["out"])).getBits());
  // Elements of a built-in array count as mask bits: six floats give 0x3F, above 0x80 plus
  // built-in number 1.
  EXPECT_EQ(0x3F81, computeDeclarationIoKey(ShaderStage::Pixel, b.getOp(program["clip"])).getBits());
  EXPECT_EQ(0x0081, computeBuiltInIoKey(b.getOp(program["clipScalar"])).getBits());
  EXPECT_EQ(0x0F80, computeDeclarationIoKey(ShaderStage::Vertex, b.getOp(program["pos"])).getBits());
  // The patch flag depends on stage and type together: this f32x2 without an array is a patch
  // constant as a domain input, but an ordinary input in the hull stage.
  EXPECT_EQ(0x0343, computeIoKey(ShaderStage::Domain, b.getOp(program["patchIn"])).getBits());
  EXPECT_EQ(0x0303, computeIoKey(ShaderStage::Domain, b.getOp(program["cpIn"])).getBits());
  EXPECT_EQ(0x0303, computeIoKey(ShaderStage::Hull, b.getOp(program["patchIn"])).getBits());
  EXPECT_EQ(ShaderStage::Vertex, getShaderStage(b));
}

TEST(IrkitIoMap, GeometryOutputsAreTakenPerStream) {
  const char* outputs = R"(
    %a = DclOutput f32x4 %ep 0 0 0
    %b = DclOutput f32x4 %ep 1 0 1
    %p = DclOutputBuiltIn f32x4 %ep 0 1
    Semantic void %b 2 "TEXCOORD"
  )";
  IrProgram geometry = parseStage(4, outputs, "");
  // Stream 1 holds %b and the position, whose built-in bit sorts it after the ordinary locations.
  EXPECT_EQ((std::vector<uint16_t> { 0x0F01, 0x0F80 }), keyBits(IoMap::forOutputs(geometry.builder, 1)));
  EXPECT_EQ("TEXCOORD", IoMap::forOutputs(geometry.builder, 1).findSemantic(key(0x0F01)).name);
  EXPECT_EQ((std::vector<uint16_t> { 0x0F00 }), keyBits(IoMap::forOutputs(geometry.builder, 0)));

  IrProgram vertex = parseStage(2, outputs, "");
  // In a vertex shader the stream argument has no effect, so asking for stream 7 still returns the
  // declarations of streams 0 and 1.
  EXPECT_EQ((std::vector<uint16_t> { 0x0F00, 0x0F01, 0x0F80 }), keyBits(IoMap::forOutputs(vertex.builder, 7)));
  EXPECT_TRUE(IoMap::forInputs(vertex.builder).keys.empty());
}

TEST(IrkitIoMap, StageCompatibility) {
  // The semantic index is fixed at 0 here, so a case with another index builds its map by hand.
  auto map = [](std::initializer_list<std::pair<uint16_t, const char*>> keys) {
    IoMap result;
    for (auto [bits, name] : keys)
      result.add(key(bits), IoSemantic { name, 0 });
    return result;
  };
  IoMap consumer = map({ { 0x0303, "" } });
  // The producer may write more than is read: mask 0x7 covers 0x3. Mask 0x6 in the next check
  // lacks component 0 and fails.
  EXPECT_TRUE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ { 0x0703, "" } }), ShaderStage::Pixel,
    consumer, false));
  EXPECT_FALSE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ { 0x0603, "" } }), ShaderStage::Pixel,
    consumer, false));
  EXPECT_FALSE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ }), ShaderStage::Pixel, consumer, false));
  EXPECT_TRUE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ }), ShaderStage::Pixel, map({ }), false));

  // Semantics: ASCII case folds, the index must agree.
  EXPECT_TRUE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ { 0x0F01, "Color" } }), ShaderStage::Pixel,
    map({ { 0x0F01, "cOLOR" } }), true));
  IoMap indexed;
  indexed.add(key(0x0F01), IoSemantic { "COLOR", 1 });
  EXPECT_FALSE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ { 0x0F01, "Color" } }), ShaderStage::Pixel,
    indexed, true));
  // The same index mismatch passes once semantics are not compared, since the keys agree.
  EXPECT_TRUE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ { 0x0F01, "Color" } }), ShaderStage::Pixel,
    indexed, false));

  // Built-ins: the pixel position and system values need no producer;
  // clip distances need an equal key; a primitive id after a geometry
  // shader needs one.
  EXPECT_TRUE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ }), ShaderStage::Pixel,
    map({ { 0x0F80, "" }, { 0x0190, "" } }), false));
  EXPECT_FALSE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ { 0x0381, "" } }), ShaderStage::Pixel,
    map({ { 0x0F81, "" } }), false));
  EXPECT_FALSE(IoMap::checkStageCompatibility(ShaderStage::Geometry, map({ }), ShaderStage::Pixel,
    map({ { 0x0185, "" } }), false));
  EXPECT_TRUE(IoMap::checkStageCompatibility(ShaderStage::Vertex, map({ }), ShaderStage::Pixel,
    map({ { 0x0185, "" } }), false));
  // The answer depends on the pair of stages: position needs a producer when a geometry shader
  // consumes it.
  EXPECT_FALSE(IoMap::isIgnoredBuiltIn(BuiltIn::Position, ShaderStage::Vertex, ShaderStage::Geometry));
  EXPECT_TRUE(IoMap::isIgnoredBuiltIn(BuiltIn::PrimitiveId, ShaderStage::Hull, ShaderStage::Domain));
}

TEST(IrkitIoPassFrame, FindsTheEntryPointAndOutputsBySemantic) {
  // The input and both outputs share one semantic up to case, so direction and stream have to tell
  // them apart.
  IrProgram program = parseIr(R"(
    %one = Constant u32 1
    %two = Constant u32 2
    %ep = EntryPoint void %main 4
    %in = DclInput f32x4[3] %ep 0 0 0
    Semantic void %in 0 "COLOR"
    %a = DclOutput f32x4 %ep 0 0 0
    %b = DclOutput f32x2 %ep 1 2 1
    Semantic void %a 0 "COLOR"
    Semantic void %b 0 "color"
    %main = Function void
    %entry = Label void 0
    Return void
    FunctionEnd void
  )");
  IoPass pass(program.builder);
  EXPECT_EQ(program["ep"], pass.getEntryPoint());
  EXPECT_EQ(ShaderStage::Geometry, pass.getStage());
  // %b has two components starting at component 2 of location 1, hence 0x0C01.
  EXPECT_EQ(0x0C01, pass.findIoBySemantic("Color", 0, true, 1).key.getBits());
  EXPECT_EQ(0x0F00, pass.findIoBySemantic("Color", 0, true, 0).key.getBits());
  EXPECT_FALSE(pass.findIoBySemantic("Color", 1, true, 0).found);
  EXPECT_FALSE(pass.findIoBySemantic("Color", 0, true, 2).found);

  IrProgram inputsOnly = parseIr(R"(
    %in = DclInput f32x4 null 0 0 0
    Semantic void %in 0 "TEX"
  )");
  // The pass can be built without an entry point: the stage reads as 0 and inputs can still be
  // found.
  IoPass none(inputsOnly.builder);
  EXPECT_FALSE(none.getEntryPoint());
  EXPECT_EQ(ShaderStage(0), none.getStage());
  EXPECT_FALSE(none.findIoBySemantic("TEX", 0, true, 0).found);
  // Streams concern outputs; for an input the 9 is disregarded.
  EXPECT_TRUE(none.findIoBySemantic("tex", 0, false, 9).found);
}

TEST(IrkitIoPassFrame, Queries) {
  IrProgram program = parseStage(1, R"(
    %short = DclOutput f32 %ep 0 0
    %v4 = DclInput f32x4 %ep 0 0 0
    %s = DclInput f32 %ep 1 0 0
    %arr = DclInput f32x4[3] %ep 2 0 0
    %cull = DclInputBuiltIn f32[2] %ep 2 0
    %pos = DclOutputBuiltIn f32x4 %ep 0 3
  )", "");
  const Builder& b = program.builder;
  // %short has no stream operand, which reads as stream 0.
  EXPECT_EQ(0u, getOutputStream(b.getOp(program["short"])));
  EXPECT_EQ(3u, getOutputStream(b.getOp(program["pos"])));
  EXPECT_TRUE(isVectorOrArrayBuiltInInput(b.getOp(program["v4"])));
  EXPECT_FALSE(isVectorOrArrayBuiltInInput(b.getOp(program["s"])));
  // An array counts for a built-in such as %cull, but not for an ordinary input, which has to be a
  // vector.
  EXPECT_FALSE(isVectorOrArrayBuiltInInput(b.getOp(program["arr"])));
  EXPECT_TRUE(isVectorOrArrayBuiltInInput(b.getOp(program["cull"])));
}

}

}
