/*
 * Lowers short IR listings to SPIR-V words and checks which names come out, in OpName,
 * OpMemberName and the OpString that OpSource refers to. SpirvLowering does the lowering, l.id
 * maps an IR value to its SPIR-V id, and l.name, l.find and l.definition read the result back.
 * Names depend on an option, which one test switches off and on to compare. The last test calls
 * l.access itself after lowering, so it has to refresh l.words before it searches them.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::PushDataMember;
using irkit::spirv::SpirvBuilder;
using irkit::test::SpirvLowering;
using irkit::test::Named;

namespace {

// The order of the lines matters: %b and %c carry the same two names in opposite order, which
// shows that a debug name wins by its kind and not by its position.
constexpr const char* NamedInputs = R"(
  %ep = EntryPoint void %main 2
  %a = DclInput f32x4 %ep 0 0
  %b = DclInput f32x4 %ep 1 0
  %c = DclInput f32x4 %ep 2 0
  %d = DclInput f32x4 %ep 3 0
  %e = DclInput f32x4 %ep 4 0
  DebugName void %a "first"
  DebugName void %a "second"
  Semantic void %b 0 "COLOR"
  DebugName void %b "colour"
  DebugName void %c "colour"
  Semantic void %c 0 "COLOR"
  Semantic void %d 0 "COLOR"
  Semantic void %e 2 "COLOR"
  Semantic void %e 3 "TEXCOORD"
  %main = Function void
  %main_block = Label void 0
  Return void
  FunctionEnd void
)";

}

TEST(SpirvNames, LaterDebugNamesWinAndDebugNamesBeatSemantics) {
  SpirvLowering l(NamedInputs, Named);
  ASSERT_TRUE(l.succeeded) << l.describe();

  EXPECT_EQ("second", l.name(l.id("a")));
  EXPECT_EQ("colour", l.name(l.id("b")));
  EXPECT_EQ("colour", l.name(l.id("c")));
  // Semantic index 0 adds no suffix, so this stays COLOR, while index 2 below gives COLOR2.
  EXPECT_EQ("COLOR", l.name(l.id("d")));
  // Between two semantics the first one is kept, the reverse of debug names: %e does not become
  // TEXCOORD3.
  EXPECT_EQ("COLOR2", l.name(l.id("e")));
  // One OpName for each of the five inputs, so a name that loses must not be written as well.
  EXPECT_EQ(5u, l.find(spv::Op::OpName).size());
}

TEST(SpirvNames, EightCharacterNameEndsWithAZeroWord) {
  SpirvLowering l(R"(
    %ep = EntryPoint void %main 2
    %a = DclInput f32 %ep 0 0
    DebugName void %a "abcdefgh"
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", Named);
  ASSERT_TRUE(l.succeeded);

  auto names = l.find(spv::Op::OpName);
  ASSERT_EQ(1u, names.size());
  // Four characters go in a word, lowest byte first: 'a' to 'd' are 0x61 to 0x64 and give
  // 0x64636261. Eight characters fill two words exactly, so the terminating zero needs a third.
  EXPECT_EQ((std::vector<uint32_t> { l.id("a"), 0x64636261u, 0x68676665u, 0u }), names[0].operands);
}

TEST(SpirvNames, WithoutNamesOnlyTheEntryPointSourceRemains) {
  const char* text = R"(
    %ep = EntryPoint void %main 32
    DebugName void %ep "first_name"
    DebugName void %ep "cs_main"
    %cb = DclCbv {f32x4,u32x4} %ep 0 0 1
    DebugName void %cb "params"
    DebugMemberName void %cb 1 "size"
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )";

  for (bool names : { false, true }) {
    SpirvLowering l(text, SpirvBuilder::Options { .includeDebugNames = names });
    ASSERT_TRUE(l.succeeded);

    EXPECT_EQ(names, !l.find(spv::Op::OpName).empty());
    EXPECT_EQ(names, !l.find(spv::Op::OpMemberName).empty());

    // These two are expected in both rounds, as the entry point's source does not depend on
    // includeDebugNames.
    auto strings = l.find(spv::Op::OpString);
    auto sources = l.find(spv::Op::OpSource);
    ASSERT_EQ(1u, strings.size());
    ASSERT_EQ(1u, sources.size());
    // Operand 0 of OpString is its result id, so the text starts at operand 1. The later of the
    // two names on %ep is used.
    EXPECT_EQ("cs_main", test::readLiteralString(strings[0].operands, 1));
    // The operands are source language 0 (unknown), version 0 and the file, which must be the id
    // of that OpString.
    EXPECT_EQ((std::vector<uint32_t> { 0, 0, strings[0].operands[0] }), sources[0].operands);
  }
}

TEST(SpirvNames, BlockNamesFollowOnlyDebugNames) {
  SpirvLowering l(R"(
    %ep = EntryPoint void %main 32
    %named = DclCbv f32x4[2] %ep 0 0 1
    %semantic = DclCbv f32x4[2] %ep 0 1 1
    %counted = DclUav u32[] %ep 0 0 1 1 0
    %ctr = DclUavCounter u32 %ep %counted
    DebugName void %named "globals"
    Semantic void %semantic 0 "LIGHTS"
    DebugName void %ctr "hits"
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", Named);
  ASSERT_TRUE(l.succeeded);

  // Operand 0 of the variable is its pointer type, and operand 2 of the pointer type, after its id
  // and storage class, is the block struct.
  uint32_t namedBlock = l.definition(l.definition(l.id("named")).operands[0]).operands[2];
  uint32_t semanticBlock = l.definition(l.definition(l.id("semantic")).operands[0]).operands[2];
  uint32_t counterBlock = l.definition(l.definition(l.id("ctr")).operands[0]).operands[2];

  EXPECT_EQ("globals_buf", l.name(namedBlock));
  EXPECT_EQ("globals", l.name(l.id("named")));
  // The semantic names the variable below, but leaves the block without a name.
  EXPECT_EQ("", l.name(semanticBlock));
  EXPECT_EQ("LIGHTS", l.name(l.id("semantic")));
  EXPECT_EQ("hits_t", l.name(counterBlock));
}

TEST(SpirvNames, PushDataMembersTakeTheNamesOfTheirDeclaration) {
  SpirvLowering l(R"(
    %ep = EntryPoint void %main 32
    %block = DclPushData {f32,u32} %ep 0 32
    %single = DclPushData u32 %ep 8 32
    %unnamed = DclPushData u32 %ep 12 32
    DebugMemberName void %block 1 "count"
    DebugMemberName void %block 0 "scale"
    DebugName void %single "offset"
    %main = Function void
    %main_block = Label void 0
    Return void
    FunctionEnd void
  )", Named);
  ASSERT_TRUE(l.succeeded);

  // The fresh id stands in for a struct type; no OpTypeStruct is needed because only OpMemberName
  // refers to it.
  uint32_t structId = l.access.allocateId();
  // The name is looked up by the declared member, but written at the index in the last argument:
  // declared member 1, "count", lands at index 0.
  l.access.emitPushDataMemberName(PushDataMember { .declaration = l.program["block"], .member = 1 }, structId, 0);
  l.access.emitPushDataMemberName(PushDataMember { .declaration = l.program["block"], .member = 0 }, structId, 1);
  l.access.emitPushDataMemberName(PushDataMember { .declaration = l.program["single"] }, structId, 2);
  l.access.emitPushDataMemberName(PushDataMember { .declaration = l.program["unnamed"] }, structId, 3);
  // Takes the words again so that they include the member names just emitted.
  l.words = l.access.getWords();

  std::vector<std::pair<uint32_t, std::string>> names;
  for (const auto& instruction : l.find(spv::Op::OpMemberName)) {
    if (instruction.operands[0] == structId)
      names.emplace_back(instruction.operands[1], test::readLiteralString(instruction.operands, 2));
  }

  // Index 3 is missing because %unnamed has no name to pass on; no empty name is written for it.
  EXPECT_EQ((std::vector<std::pair<uint32_t, std::string>> { { 0, "count" }, { 1, "scale" }, { 2, "offset" } }),
    names);
}
