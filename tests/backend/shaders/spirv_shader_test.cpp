/*
 * Feeds SPIR-V fixtures, some with single words overwritten, to the shader constructor and checks
 * what comes out. Broken modules must throw a VexaError with an exact message; good ones are asked
 * for their name, binding layout and metadata. Patches are made on a copy of a fixture's words, at
 * an index that findWords or findDecorated supplies. No test here calls getCode, so all results
 * stem from construction and the create info passed to it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "backend/shaders/spirv_shader_support.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::findWords;
using test::makeSpirvShader;
using test::spirvFixture;

// SPIR-V opcode numbers, which fill the low 16 bits of an instruction's first word. The high 16
// bits hold its word count, so a bare opcode written as that first word means a count of 0.
constexpr uint32_t OpEntryPoint = 15;
constexpr uint32_t OpVariable = 59;

// One module and the complete error text it must raise. The words come from a callable, so a
// module is built when its case runs.
struct RefusedModule {
  const char* name;
  std::function<std::vector<uint32_t>()> words;
  std::string message;
};

TEST(SpirvShaderTest, RefusesModulesItCannotDescribe) {
  // The execution model is the first operand of OpEntryPoint, one word after the opcode word.
  // Patching a copy leaves the fixture whole for the other cases.
  auto withEntryModel = [](uint32_t model) {
    std::vector<uint32_t> words = spirvFixture("fs_bindings");
    words[findWords(words, OpEntryPoint) + 1] = model;
    return words;
  };
  auto withWord = [](uint32_t index, uint32_t value) {
    std::vector<uint32_t> words = spirvFixture("fs_bindings");
    words[index] = value;
    return words;
  };
  const std::vector<uint32_t>& bindings = spirvFixture("fs_bindings");
  // Serves two cases: overwriting this word drops the instruction's word count, and overwriting
  // the next one replaces its result type id.
  uint32_t variable = findWords(bindings, OpVariable);

  // Five words are just the SPIR-V header, and an empty module must fail with the same message.
  // For the instruction past the end, 0x00020038 claims two words but sits on the last word of the
  // module, so one of them would lie outside.
  const RefusedModule cases[] = {
      {"header only", [] { return std::vector<uint32_t>(spirvFixture("fs_bindings").begin(),
                                                        spirvFixture("fs_bindings").begin() + 5); },
       "No OpEntryPoint found in SPIR-V shader"},
      {"empty", [] { return std::vector<uint32_t>(); }, "No OpEntryPoint found in SPIR-V shader"},
      {"execution model 6", [&] { return withEntryModel(6); }, "Invalid execution model: 6"},
      {"matrix output", [] { return spirvFixture("vs_matrix"); }, "Unexpected I/O type: 24"},
      {"zero word count", [&] { return withWord(variable, OpVariable); },
       "SPIR-V instruction at word " + std::to_string(variable) + " has an invalid word count of 0"},
      {"instruction past the end", [&] { return withWord(uint32_t(bindings.size()) - 1, 0x00020038u); },
       "SPIR-V instruction at word " + std::to_string(bindings.size() - 1) + " has an invalid word count of 2"},
      {"undeclared result type", [&] { return withWord(variable + 1, 4000); }, "SPIR-V id 4000 is not declared"},
  };
  for (const RefusedModule& c : cases) {
    try {
      makeSpirvShader(c.words());
      // ADD_FAILURE does not end the test, so the remaining cases still run after a module is
      // wrongly accepted.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const VexaError& error) {
      EXPECT_EQ(c.message, error.message()) << c.name;
    }
  }
}

TEST(SpirvShaderTest, FragmentShaderLayoutAndName) {
  // Listed with set 3 first, while the layout is expected to return set 0 first: binding 2 at
  // index 0, then set 3 at index 1.
  const VexaBindingDesc bindings[] = {
      {.set = 3, .binding = 0, .resourceIndex = 5, .descriptorType = 6, .arraySize = 1, .access = 0x8, .flags = 1},
      {.set = 0, .binding = 2, .resourceIndex = 6, .descriptorType = 6, .arraySize = 1, .access = 0x8, .flags = 1},
  };
  VexaShaderCreateInfo info;
  info.bindingCount = 2;
  info.bindings = bindings;
  info.sharedPushData = {.stages = 0, .alignment = 4, .offset = 0, .size = 24};
  // Stage 0x11 covers vertex and fragment. The layout of this fragment shader must report the key
  // with 0x10 alone.
  info.samplerHeapKey = {.stage = 0x11, .set = 2, .binding = 9};

  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_bindings", info);
  // The info sets no debugName yet, so this name can only come from the module. Further down, an
  // explicit debugName wins over it, and a module that supplies no name falls back to its unique
  // id in decimal.
  EXPECT_EQ("bindings.frag", shader->debugName());

  VexaBindingLayout layout = shader->getLayout();
  EXPECT_EQ(0x10u, layout.getStageMask());
  ASSERT_EQ(2u, layout.getBindings().size());
  EXPECT_EQ(2u, layout.getBindings()[0].binding);
  EXPECT_EQ(0x10u, layout.getBindings()[1].stages);
  EXPECT_EQ(3u, layout.getBindings()[1].set);
  EXPECT_EQ(255u, layout.getBindings()[1].viewType);
  EXPECT_EQ(1u, layout.getPushDataMask());
  // The shared push data went in with stages 0 and must come out in slot 0 with the stage mask
  // 0x1f.
  EXPECT_EQ(0x1fu, layout.getPushData(0).stages);
  ASSERT_EQ(1u, layout.getSamplerHeapKeys().size());
  EXPECT_EQ((VexaBindingKey{.stage = 0x10, .set = 2, .binding = 9}), layout.getSamplerHeapKeys()[0]);
  EXPECT_TRUE(layout.getSpecDataKeys().empty());

  const VexaShaderMetadata& meta = shader->metadata();
  EXPECT_EQ(0x10u, meta.stage);
  ASSERT_EQ(1u, meta.outputs.size());
  EXPECT_EQ(4u, meta.outputs[0].componentCount);
  EXPECT_FALSE(meta.flags.test(VexaShaderFlag::WritesPosition));

  info.debugName = "FF FS";
  EXPECT_EQ("FF FS", makeSpirvShader("fs_bindings", info)->debugName());
  Rc<VexaSpirvShader> unnamed = makeSpirvShader("fs_interface");
  EXPECT_EQ(std::to_string(unnamed->uniqueId()), unnamed->debugName());
}

// The binding record counts descriptors in eight bits.
TEST(SpirvShaderTest, ArraysOfMoreThan255DescriptorsAreRefused) {
  // 0 and 255 are the ends of the accepted range. The larger counts would look valid if cut to
  // eight bits: 256 and 0x10000 become 0, 300 becomes 44 and 0xffffffff becomes 255. The check
  // therefore has to see the full 32-bit count.
  for (uint32_t count : {0u, 255u, 256u, 300u, 0x10000u, 0xffffffffu}) {
    const VexaBindingDesc binding = {.set = 3, .binding = 4, .resourceIndex = 5, .descriptorType = 2,
                                     .arraySize = count, .access = 0x20};
    VexaShaderCreateInfo info;
    info.bindingCount = 1;
    info.bindings = &binding;
    if (count <= 255) {
      // The shader is a temporary that is released at the end of this statement, so the layout is
      // kept by value.
      const VexaBindingLayout layout = makeSpirvShader("fs_bindings", info)->getLayout();
      ASSERT_EQ(1u, layout.getBindings().size()) << count;
      EXPECT_EQ(count, layout.getBindings()[0].arraySize);
      continue;
    }
    try {
      makeSpirvShader("fs_bindings", info);
      ADD_FAILURE() << count << " descriptors accepted";
    } catch (const VexaError& e) {
      // The prefix is the module's own name, so it must be known by the time the bindings are
      // checked.
      EXPECT_EQ("bindings.frag: Binding 4 of set 3 declares " + std::to_string(count) + " descriptors, more than 255",
                e.message());
    }
  }
}

TEST(SpirvShaderTest, InterfaceVariablesAndFlags) {
  const VexaShaderMetadata vertex = makeSpirvShader("vs_io")->getShaderMetadata();
  EXPECT_TRUE(vertex.flags.test(VexaShaderFlag::WritesPosition));
  EXPECT_TRUE(vertex.flags.test(VexaShaderFlag::WritesLayer));
  // A vertex input array takes a location per element.
  ASSERT_EQ(3u, vertex.inputs.size());
  EXPECT_EQ(2u, vertex.inputs[0].location);
  EXPECT_EQ(4u, vertex.inputs[2].location);
  ASSERT_EQ(3u, vertex.outputs.size());
  // Built-ins are expected ahead of the output with a location: Position (0), then ClipDistance
  // (3). The clip distance array counts as one variable of four components, unlike the vertex
  // input array above.
  EXPECT_EQ(0, vertex.outputs[0].builtIn);
  EXPECT_EQ(3, vertex.outputs[1].builtIn);
  EXPECT_EQ(4u, vertex.outputs[1].componentCount);
  EXPECT_EQ(1u, vertex.outputs[2].location);

  // A geometry shader's per-vertex input array is one variable.
  const VexaShaderMetadata geometry = makeSpirvShader("gs_triangles")->getShaderMetadata();
  EXPECT_EQ(3u, geometry.inputPrimitive);
  EXPECT_EQ(3u, geometry.outputPrimitive);
  ASSERT_EQ(1u, geometry.inputs.size());
  EXPECT_EQ(4u, geometry.inputs[0].componentCount);

  // The Index decoration lands in bits 5-7 of the location byte.
  std::vector<uint32_t> words = spirvFixture("fs_interface");
  // Decoration 30 is Location. No input of this fixture uses location 1, as the mask below shows,
  // so the id found belongs to the output.
  uint32_t out1 = test::findDecorated(words, 30, 1);
  // Decoration 32 is Index, and its literal is the fourth word of the OpDecorate. The fixture must
  // already decorate this output with an Index, since the patch changes a value and adds no
  // instruction.
  words[findWords(words, 71, {out1, 32}) + 3] = 1;
  const VexaShaderMetadata fragment = makeSpirvShader(words)->getShaderMetadata();
  // Index 1 shifted left by 5 gives 0x20, and location 1 makes it 0x21.
  EXPECT_EQ(0x21u, fragment.outputs[1].location);
  EXPECT_EQ((1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5), fragment.inputs.getLocationMask());
}

TEST(SpirvShaderTest, SpecDataAccessSetsSpecIds) {
  VexaShaderCreateInfo info;
  info.specDataKey = {.stage = 0x10, .set = 0, .binding = 7};
  Rc<VexaSpirvShader> shader = makeSpirvShader("fs_specialization_data", info);
  // Bits 0 and 2. The info carries no spec ids, so the mask has to be derived from the module's
  // use of the buffer named by specDataKey.
  EXPECT_EQ(0x5u, shader->metadata().specIdMask);
  ASSERT_EQ(1u, shader->getLayout().getSpecDataKeys().size());
  EXPECT_EQ(7u, shader->getLayout().getSpecDataKeys()[0].binding);

  // Another stage's key leaves the buffer alone.
  info.specDataKey.stage = 0x1;
  EXPECT_EQ(0u, makeSpirvShader("fs_specialization_data", info)->metadata().specIdMask);
}

}  // namespace
}  // namespace vexa
