/*
 * Tests the patches that rewrite decorations and resources when a shader's code is requested. Each
 * test takes a fixture module, gets the code with a binding table, a linkage or both, and looks up
 * the affected instructions by opcode and operands. Successful results also go through the SPIR-V
 * validator. `findWords` gives the word index of a match, and 0 means no match, since word 0
 * belongs to the header.
 */
#include <gtest/gtest.h>

#include "backend/shaders/spirv_shader_support.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "util/error.h"

#if defined(_WIN32)
#include "support/log_watch.h"
#endif

namespace vexa {
namespace {

using irkit::test::findInstructions;
using irkit::test::passesSpirvVal;
using irkit::test::readLiteralString;
using test::findDecorated;
using test::findWords;
using test::makeSpirvShader;
using test::spirvFixture;

constexpr uint32_t DescriptorSet = 34;
constexpr uint32_t Binding = 33;

TEST(SpirvCodePatchTest, RemapsSetsBindingsAndPushOffsetsOnly) {
  const std::vector<uint32_t>& original = spirvFixture("fs_bindings");
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_bindings");
  test::BindingTable table;
  // Set 3, binding 0 moves to set 1, binding 7, and push data at offset 32 moves to 96. Anything
  // the table does not map must stay as it is.
  table.map({.stage = 0x10, .set = 3, .binding = 0}, 1, 7);
  table.mapPushData(0x10, 32, 96);

  const std::vector<uint32_t> words = shader->getCode(&table, nullptr).words();
  ASSERT_TRUE(passesSpirvVal(words));
  // Operands are overwritten in place, so an index found in the original is also valid in the
  // result.
  ASSERT_EQ(original.size(), words.size());

  uint32_t mapped = findDecorated(original, DescriptorSet, 3);
  uint32_t unmapped = findDecorated(original, DescriptorSet, 0);
  // An OpDecorate holds its opcode, target, decoration and value in that order, so the value to
  // compare is 3 words in.
  uint32_t changes[] = {
      findWords(original, 71, {mapped, DescriptorSet}) + 3,
      findWords(original, 71, {mapped, Binding}) + 3,
      0,
  };
  // Member 1 of the push block: the only member at offset 32.
  for (uint32_t at = 5; at < original.size(); at += original[at] >> 16) {
    // The walk starts after the five header words and steps by the word count in the upper half of
    // each first word. Opcode 72 is OpMemberDecorate, and 35 is the Offset decoration, whose value
    // is the fifth word.
    if ((original[at] & 0xffffu) == 72u && original[at + 3] == 35u && original[at + 4] == 32u)
      changes[2] = at + 4;
  }
  EXPECT_EQ(1u, words[changes[0]]);
  EXPECT_EQ(7u, words[changes[1]]);
  EXPECT_EQ(96u, words[changes[2]]);
  EXPECT_EQ(0u, words[findWords(words, 71, {unmapped, DescriptorSet}) + 3]);
  EXPECT_EQ(2u, words[findWords(words, 71, {unmapped, Binding}) + 3]);
  // Everything apart from the three changed words must match, which catches a patch that touches a
  // neighbouring operand.
  for (uint32_t i = 0; i < words.size(); i++) {
    if (i != changes[0] && i != changes[1] && i != changes[2]) {
      EXPECT_EQ(original[i], words[i]) << "word " << i;
    }
  }
}

TEST(SpirvCodePatchTest, SpecDataBufferBecomesSpecConstants) {
  VexaShaderCreateInfo info;
  info.specDataKey = {.stage = 0x10, .set = 0, .binding = 7};
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_specialization_data", info);
  const std::vector<uint32_t>& original = spirvFixture("fs_specialization_data");
  uint32_t buffer = findDecorated(original, Binding, 7);

  VexaShaderLinkage linkage = test::fullLinkage(*shader);
  test::BindingTable table;
  const std::vector<uint32_t> words = shader->getCode(&table, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(words));

  auto constants = findInstructions(words, spv::Op::OpSpecConstant);
  ASSERT_EQ(3u, constants.size());
  std::vector<std::string> names;
  for (uint32_t member = 0; member < 3; member++) {
    // Operands are the type, the result id and the default value. The id leads to the SpecId
    // decoration, which must equal the member's index, and to the name taken over from the buffer
    // member.
    uint32_t id = constants[member].operands[1];
    EXPECT_EQ(0u, constants[member].operands[2]);
    EXPECT_NE(0u, findWords(words, 71, {id, 1, member})) << "SpecId " << member;
    uint32_t name = findWords(words, 5, {id});
    ASSERT_NE(0u, name);
    // The name starts after the opcode word and the target id, and ends where the instruction's
    // word count says.
    names.push_back(readLiteralString(std::vector<uint32_t>(words.begin() + name + 2, words.begin() + name +
                                                            (words[name] >> 16)), 0));
  }
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), names);
  EXPECT_EQ(2u, findInstructions(words, spv::Op::OpCopyObject).size());
  EXPECT_TRUE(findInstructions(words, spv::Op::OpAccessChain).empty());
  EXPECT_TRUE(findInstructions(words, spv::Op::OpMemberName).empty());
  EXPECT_TRUE(findInstructions(words, spv::Op::OpMemberDecorate).empty());
  // A match would give a nonzero index, so the sum is zero only if the variable, its name and its
  // decorations are all gone.
  EXPECT_EQ(0u, findWords(words, 59, {0, buffer}) + findWords(words, 5, {buffer}) +
                    findWords(words, 71, {buffer}));
  auto entryPoints = findInstructions(words, spv::Op::OpEntryPoint);
  ASSERT_EQ(1u, entryPoints.size());
  // The entry point must not list the removed variable, as its interface would then refer to an id
  // nothing declares.
  EXPECT_EQ(entryPoints[0].operands.end(),
            std::find(entryPoints[0].operands.begin() + 4, entryPoints[0].operands.end(), buffer));
}

TEST(SpirvCodePatchTest, SpecDataIndexMustBeConstant) {
  // Index the buffer with a variable: the constructor logs it, getCode
  // refuses the module with the id instead of guessing a member.
  std::vector<uint32_t> words = spirvFixture("fs_specialization_data");
  uint32_t output = findDecorated(words, 30, 0);
  // In an access chain the first index is the fifth word, after the opcode, type, result and base.
  // The output variable's id is a declared id but not a constant.
  words[findWords(words, 65) + 4] = output;

  VexaShaderCreateInfo info;
  info.specDataKey = {.stage = 0x10, .set = 0, .binding = 7};
#if defined(_WIN32)
  // Has to exist before the shader is built, because the message is logged by the constructor.
  test::LogWatch log;
#endif
  Rc<VexaSpirvShader> shader = makeSpirvShader(words, info);
#if defined(_WIN32)
  if (log.available()) {
    EXPECT_TRUE(log.contains("VEXA: Expected constant index into specialization-data buffer"));
  }
#endif
  VexaShaderLinkage linkage = test::fullLinkage(*shader);
  // Caught by hand so that the message can be compared: it must name the offending id.
  try {
    shader->getCode(nullptr, &linkage);
    ADD_FAILURE() << "accepted";
  } catch (const VexaError& error) {
    EXPECT_EQ("Specialization-data index " + std::to_string(output) + " is not a constant", error.message());
  }
}

TEST(SpirvCodePatchTest, FlatShadingAndDualSourceBlending) {
  VexaShaderCreateInfo info;
  // Binary 101 selects the inputs at locations 0 and 2, which become flat once the linkage asks
  // for flat shading.
  info.flatInputMask = 0x5;
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_interface", info);
  const std::vector<uint32_t>& original = spirvFixture("fs_interface");
  uint32_t in0 = findDecorated(original, 30, 0);
  uint32_t in2 = findDecorated(original, 30, 2);
  uint32_t out1 = findDecorated(original, 30, 1);

  VexaShaderLinkage linkage = test::fullLinkage(*shader);
  linkage.flatShading = 1;
  linkage.dualSourceBlend = 1;
  const std::vector<uint32_t> words = shader->getCode(nullptr, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(words));

  // On this input the existing interpolation decoration 13 gives way to 14, Flat. Keeping both
  // would leave two competing interpolation modes.
  EXPECT_NE(0u, findWords(words, 71, {in0, 14}));
  EXPECT_EQ(0u, findWords(words, 71, {in0, 13}));
  // The new decoration follows the last existing one.
  uint32_t added = findWords(words, 71, {in2, 14});
  ASSERT_NE(0u, added);
  // A Flat decoration is three words long, so `added + 3` is the start of the next instruction,
  // which must not be another OpDecorate.
  EXPECT_NE(71u, words[added + 3] & 0xffffu);

  // For dual-source blending the second output moves from location 1 to location 0 and is told
  // apart by index 1.
  EXPECT_NE(0u, findWords(words, 71, {out1, 30, 0}));
  EXPECT_NE(0u, findWords(words, 71, {out1, 32, 1}));
  // The net growth is one decoration, the new Flat on the input at location 2. The other changes
  // reuse instructions the fixture already has.
  EXPECT_EQ(1u, findInstructions(words, spv::Op::OpDecorate).size() -
                    findInstructions(original, spv::Op::OpDecorate).size());
}

}  // namespace
}  // namespace vexa
