// The legalised compute programs of the corpus on the real driver
// (winevulkan over lavapipe, the validation layer on): one invocation each,
// leaving in every buffer what the interpreter computes from the program
// as written.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irkit/interp/interpreter.h"
#include "irkit/passes/legalize_corpus.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "support/vulkan_compute_device.h"

namespace irkit::test::interp {

namespace {

constexpr uint32_t BufferSize = 64;

// One resource per buffer declaration, in declaration order, the order
// the basic resource mapping gives their bindings.
struct Binding {
  ResourceSlot slot;
  VkDescriptorType type;
};

std::vector<Binding> findBindings(const ir::Builder& builder) {
  std::vector<Binding> bindings;
  for (const ir::Op& op : builder.getDeclarations()) {
    bool cbv = op.getOpCode() == ir::OpCode::DclCbv;
    if (!cbv && op.getOpCode() != ir::OpCode::DclUav)
      continue;
    ResourceSlot slot = { .kind = op.getOpCode(), .space = uint32_t(op.getOperand(1).getValue()),
      .index = uint32_t(op.getOperand(2).getValue()), .element = 0 };
    bindings.push_back({ slot, cbv ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER });
  }
  return bindings;
}

class LegalizedOnTheDriver : public vexa::test::VulkanComputeDevice {
protected:
  void expectInterpreterResults(const std::vector<LegalizeCorpusEntry>& corpus);
};

void LegalizedOnTheDriver::expectInterpreterResults(const std::vector<LegalizeCorpusEntry>& corpus) {
  for (const LegalizeCorpusEntry& entry : corpus) {
    if (!entry.compute)
      continue;
    SCOPED_TRACE(entry.name);

    IrProgram original = parseIr(entry.text);
    resolveDescriptorTypes(original);
    IrProgram program = parseIr(entry.text);
    resolveDescriptorTypes(program);
    ASSERT_TRUE(ir::legalize(program.builder, getCorpusOptions()));
    Lowering lowering = lowerProgram(program.builder);
    ASSERT_TRUE(lowering.succeeded);

    std::vector<Binding> bindings = findBindings(original.builder);
    std::vector<VkDescriptorType> types;
    for (const Binding& binding : bindings)
      types.push_back(binding.type);
    ComputePipeline pipeline = createComputePipeline(lowering.words, types, 16);

    for (uint32_t seed : { 1u, 7u, 1234567u }) {
      const uint32_t push[4] = { seed * 2654435761u, seed + 2u, seed, 0u };
      std::vector<std::vector<uint8_t>> contents;
      Environment environment;
      environment.pushData.resize(sizeof(push));
      std::memcpy(environment.pushData.data(), push, sizeof(push));
      for (uint32_t i = 0; i < bindings.size(); i++) {
        std::vector<uint8_t> bytes(BufferSize);
        for (uint32_t b = 0; b < BufferSize; b++)
          bytes[b] = uint8_t(seed * 31u + b * 7u + i);
        contents.push_back(bytes);
        environment.buffers[bindings[i].slot] = Memory { .bytes = bytes, .defined = std::vector<uint8_t>(BufferSize, 1) };
      }

      std::vector<std::vector<uint8_t>> driver = dispatchOnBuffers(pipeline, types, contents, push, sizeof(push), 1);
      RunResult result = run(original.builder, environment);
      ASSERT_EQ(Status::Ok, result.status) << result.message;
      for (uint32_t i = 0; i < bindings.size(); i++)
        EXPECT_EQ(result.buffers.at(bindings[i].slot).bytes, driver[i]) << "binding " << i << " seed " << seed;
    }
  }
}

TEST_F(LegalizedOnTheDriver, ComputeProgramsMatchTheInterpreter) {
  expectInterpreterResults(getLegalizeCorpus());
}

TEST_F(LegalizedOnTheDriver, ComputedComponentsMatchTheInterpreter) {
  expectInterpreterResults(getComputedComponentCorpus());
}

TEST_F(LegalizedOnTheDriver, AtomicSignednessMatchesTheInterpreter) {
  expectInterpreterResults(getAtomicSignednessCorpus());
}

}

}
