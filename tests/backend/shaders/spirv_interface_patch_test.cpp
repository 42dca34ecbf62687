/*
 * Tests how a shader's inputs and outputs are adapted to its linkage: inputs nobody writes, the
 * primitive type fed to a geometry shader, and the component order of render targets. Each test
 * builds a linkage, requests the code and follows ids from instruction to instruction to check
 * types, storage classes and constants. Linkages that need no change must give back the fixture
 * word for word.
 */
#include <gtest/gtest.h>

#include "backend/shaders/spirv_shader_support.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa {
namespace {

using irkit::test::decodeSpirv;
using irkit::test::findInstructions;
using irkit::test::passesSpirvVal;
using irkit::test::SpirvInstruction;
using test::findDecorated;
using test::findWords;
using test::makeSpirvShader;
using test::spirvFixture;

constexpr uint32_t Private = 6;

// The instruction that declares an id, or OpNop.
SpirvInstruction definition(const std::vector<uint32_t>& words, uint32_t id) {
  for (const SpirvInstruction& instruction : decodeSpirv(words)) {
    // Type declarations have their result id as the first operand. Other instructions with a
    // result have the type first and the id second.
    size_t result = (instruction.op >= spv::Op::OpTypeVoid && instruction.op <= spv::Op::OpTypeFunction) ? 0u : 1u;
    // OpDecorate and OpName produce no id, yet their second operand could equal the one searched
    // for by chance: a Location decoration has 30 there, which would match id 30.
    if (instruction.operands.size() > result && instruction.operands[result] == id &&
        instruction.op != spv::Op::OpDecorate && instruction.op != spv::Op::OpName)
      return instruction;
  }
  return {};
}

std::vector<uint32_t> interfaceOf(const std::vector<uint32_t>& words) {
  SpirvInstruction entry = findInstructions(words, spv::Op::OpEntryPoint).at(0);
  return std::vector<uint32_t>(entry.operands.begin() + 3, entry.operands.end());
}

bool contains(const std::vector<uint32_t>& list, uint32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The linkage of a producer that writes everything but the given locations.
VexaShaderLinkage linkageWithout(const VexaShader& shader, uint32_t missing) {
  // `missing` is a mask, not a location: `3u << 4` leaves out locations 4 and 5. The remaining
  // outputs have four components each, enough for any input vector that starts at component 0.
  VexaShaderLinkage linkage;
  linkage.producerOutputs = VexaShaderIo::forLocationMask(shader.metadata().inputs.getLocationMask() & ~missing);
  return linkage;
}

TEST(SpirvInterfacePatchTest, UnwrittenVectorInputBecomesZeroPrivate) {
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_interface");
  uint32_t in3 = findDecorated(spirvFixture("fs_interface"), 30, 3);
  VexaShaderLinkage linkage = linkageWithout(*shader, 1u << 3);
  const std::vector<uint32_t> words = shader->getCode(nullptr, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(words));

  SpirvInstruction variable = definition(words, in3);
  ASSERT_EQ(spv::Op::OpVariable, variable.op);
  // The operands are type, id, storage class and initializer. The fourth is present only because
  // the variable now starts out as zero.
  ASSERT_EQ(4u, variable.operands.size());
  EXPECT_EQ(Private, variable.operands[2]);
  SpirvInstruction zero = definition(words, variable.operands[3]);
  ASSERT_EQ(spv::Op::OpConstantComposite, zero.op);
  // Type and id, then four components, so the zero is a complete four-component vector.
  ASSERT_EQ(6u, zero.operands.size());
  SpirvInstruction scalar = definition(words, zero.operands[2]);
  EXPECT_EQ(spv::Op::OpConstant, scalar.op);
  EXPECT_EQ(0u, scalar.operands.at(2));
  // No decoration may remain on the variable, as a Location is not allowed on private storage.
  EXPECT_EQ(0u, findWords(words, 71, {in3}));
  // SPIR-V 1.4 and later list every global the entry point uses.
  EXPECT_TRUE(contains(interfaceOf(words), in3));

  std::vector<uint32_t> old = spirvFixture("fs_interface");
  // Word 1 is the module version, here 1.3. Up to that version the interface may list only inputs
  // and outputs, so the variable that turned private has to leave the list.
  old[1] = 0x00010300u;
  Rc<VexaSpirvShader> oldShader = makeSpirvShader(old);
  EXPECT_FALSE(contains(interfaceOf(oldShader->getCode(nullptr, &linkage).words()), in3));
}

TEST(SpirvInterfacePatchTest, UnwrittenArrayInputRetypesItsAccessChains) {
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_interface");
  uint32_t array = findDecorated(spirvFixture("fs_interface"), 30, 4);
  // The array takes one location per element, so its two elements cover 4 and 5, and both are left
  // unwritten.
  VexaShaderLinkage linkage = linkageWithout(*shader, 3u << 4);
  const std::vector<uint32_t> words = shader->getCode(nullptr, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(words));

  SpirvInstruction variable = definition(words, array);
  ASSERT_EQ(spv::Op::OpVariable, variable.op);
  SpirvInstruction outer = definition(words, variable.operands.at(3));
  ASSERT_EQ(spv::Op::OpConstantComposite, outer.op);
  // Two of the four operands are type and id, which leaves two elements. The same count applies to
  // the vector inside.
  EXPECT_EQ(4u, outer.operands.size());
  SpirvInstruction inner = definition(words, outer.operands[2]);
  ASSERT_EQ(spv::Op::OpConstantComposite, inner.op);
  EXPECT_EQ(4u, inner.operands.size());

  SpirvInstruction chain = findInstructions(words, spv::Op::OpAccessChain).at(0);
  // An access chain's result pointer must have the storage class of its base, so once the variable
  // is private the chain needs a private pointer type as well. The type it points to stays a
  // vector.
  SpirvInstruction pointer = definition(words, chain.operands[0]);
  ASSERT_EQ(spv::Op::OpTypePointer, pointer.op);
  EXPECT_EQ(Private, pointer.operands[1]);
  EXPECT_EQ(spv::Op::OpTypeVector, definition(words, pointer.operands[2]).op);
}

TEST(SpirvInterfacePatchTest, GeometryShaderTakesTheFedPrimitive) {
  Rc<VexaSpirvShader> shader = makeSpirvShader("gs_triangles");
  VexaShaderLinkage linkage = test::fullLinkage(*shader);
  // The fixture reads triangles, but the linkage feeds it lines, so each primitive has two
  // vertices instead of three.
  linkage.inputPrimitive = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
  const std::vector<uint32_t> words = shader->getCode(nullptr, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(words));

  auto modes = findInstructions(words, spv::Op::OpExecutionMode);
  EXPECT_EQ(uint32_t(spv::ExecutionMode::InputLines), modes.at(0).operands.at(1));

  uint32_t input = findDecorated(words, 30, 0);
  // Goes from the variable to its pointer type and from there to the array type, whose last
  // operand is the id of the length constant.
  SpirvInstruction pointer = definition(words, definition(words, input).operands.at(0));
  SpirvInstruction array = definition(words, pointer.operands.at(2));
  ASSERT_EQ(spv::Op::OpTypeArray, array.op);
  EXPECT_EQ(2u, definition(words, array.operands.at(2)).operands.at(2));

  // The read of vertex 2 now loads zero from a private variable.
  EXPECT_EQ(1u, findInstructions(words, spv::Op::OpAccessChain).size());
  // The operands of a load are type, id and pointer. The pointer must now be the zero variable
  // itself, since the two-vertex array has no element 2.
  SpirvInstruction lastLoad = findInstructions(words, spv::Op::OpLoad).at(1);
  SpirvInstruction zero = definition(words, lastLoad.operands.at(2));
  ASSERT_EQ(spv::Op::OpVariable, zero.op);
  EXPECT_EQ(Private, zero.operands.at(2));
  EXPECT_TRUE(contains(interfaceOf(words), zero.operands[1]));

  // With either strip topology the code must come back unchanged, even though the line strip, like
  // the line list, has two vertices per line.
  for (uint32_t strip : {VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP}) {
    linkage.inputPrimitive = strip;
    EXPECT_EQ(spirvFixture("gs_triangles"), shader->getCode(nullptr, &linkage).words()) << strip;
  }
}

VkComponentMapping mapping(VkComponentSwizzle r, VkComponentSwizzle g, VkComponentSwizzle b, VkComponentSwizzle a) {
  return {r, g, b, a};
}

TEST(SpirvInterfacePatchTest, OutputSwizzlesAreStoredOnEveryReturn) {
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_interface");
  VexaShaderLinkage linkage = test::fullLinkage(*shader);
  // Swaps red and blue. As component indices this is 2, 1, 0, 3, the literals that follow a
  // shuffle's type, id and two source vectors.
  linkage.outputSwizzles[0] =
      mapping(VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_A);
  const std::vector<uint32_t> words = shader->getCode(nullptr, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(words));

  auto shuffles = findInstructions(words, spv::Op::OpVectorShuffle);
  // The fixture has two returns, and the swizzle has to be applied before each one. Patching just
  // the last would leave an early return with unswizzled output.
  ASSERT_EQ(2u, shuffles.size());
  for (const SpirvInstruction& shuffle : shuffles)
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 0, 3}), std::vector<uint32_t>(shuffle.operands.begin() + 4,
                                                                         shuffle.operands.end()));
  // Each return is preceded by the store of its shuffle.
  std::vector<SpirvInstruction> instructions = decodeSpirv(words);
  uint32_t returns = 0;
  for (size_t i = 1; i < instructions.size(); i++) {
    if (instructions[i].op == spv::Op::OpReturn) {
      returns++;
      EXPECT_EQ(spv::Op::OpStore, instructions[i - 1].op);
      EXPECT_EQ(spv::Op::OpVectorShuffle, instructions[i - 2].op);
    }
  }
  EXPECT_EQ(2u, returns);
}

TEST(SpirvInterfacePatchTest, OutputsAboveTheEightRenderTargetsStay) {
  // Render targets 0-7 have mappings; an output at location 9 has none and
  // must not be read as one.
  std::vector<uint32_t> words = spirvFixture("fs_interface");
  uint32_t out1 = findDecorated(words, 30, 1);
  // Moves the second output from location 1 to 9 by overwriting the value word of its Location
  // decoration.
  words[findWords(words, 71, {out1, 30}) + 3] = 9;
  Rc<VexaSpirvShader> shader = makeSpirvShader(words);
  VexaShaderLinkage linkage = test::fullLinkage(*shader);
  // All eight mappings are set to something other than identity, so a location wrongly reduced
  // into that range would still cause a visible change.
  for (VkComponentMapping& swizzle : linkage.outputSwizzles)
    swizzle = mapping(VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ZERO,
                      VK_COMPONENT_SWIZZLE_ONE);
  const std::vector<uint32_t> patched = shader->getCode(nullptr, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(patched));
  // Both shuffles belong to the output at location 0, one for each return.
  EXPECT_EQ(2u, findInstructions(patched, spv::Op::OpVectorShuffle).size());
  size_t storesToOut1 = 0;
  for (const SpirvInstruction& store : findInstructions(patched, spv::Op::OpStore))
    storesToOut1 += store.operands[0] == out1;
  // The fixture's own store is the only one left for this output. A swizzle would have added one
  // more before each return.
  EXPECT_EQ(1u, storesToOut1);
}

TEST(SpirvInterfacePatchTest, SwizzleBeyondTheVectorWritesZero) {
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_interface");
  VexaShaderLinkage linkage = test::fullLinkage(*shader);
  // Alpha is a component this output lacks, so its first component is written as zero and its
  // second takes red.
  linkage.outputSwizzles[1] =
      mapping(VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ONE);
  const std::vector<uint32_t> words = shader->getCode(nullptr, &linkage).words();
  ASSERT_TRUE(passesSpirvVal(words));

  auto extracts = findInstructions(words, spv::Op::OpCompositeExtract);
  auto constructs = findInstructions(words, spv::Op::OpCompositeConstruct);
  // One extract of the fixture's own, one per return of the patch.
  ASSERT_EQ(3u, extracts.size());
  // The operands are type, id, source and index. Index 0 is red, and the id is what the construct
  // uses as its second component.
  EXPECT_EQ(0u, extracts[1].operands.at(3));
  ASSERT_EQ(2u, constructs.size());
  // A construct's components start after its type and id, so operand 2 is the first component
  // written.
  SpirvInstruction zero = definition(words, constructs[0].operands.at(2));
  EXPECT_EQ(spv::Op::OpConstant, zero.op);
  EXPECT_EQ(0u, zero.operands.at(2));
  EXPECT_EQ(extracts[1].operands[1], constructs[0].operands.at(3));

  // Value-initialized mappings are all identity. Identity in the red position means the same as
  // red, so neither output needs a patch and the module must stay unchanged.
  linkage.outputSwizzles[1] = {};
  linkage.outputSwizzles[0] =
      mapping(VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A);
  EXPECT_EQ(spirvFixture("fs_interface"), shader->getCode(nullptr, &linkage).words());
}

}  // namespace
}  // namespace vexa
