// The legalised compute programs of the corpus on the real driver
// (winevulkan over lavapipe, the validation layer on): one invocation each,
// leaving in every buffer what the interpreter computes from the program
// as written.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "irkit/interp/interpreter.h"
#include "irkit/passes/legalize_corpus.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "support/vulkan_compute_device.h"

namespace irkit::test::interp {

namespace {

constexpr uint32_t BufferSize = 64;

// One binding per buffer declaration, in declaration order, the order the
// basic resource mapping gives their bindings; an array of descriptors
// takes one buffer per element.
struct Binding {
  ResourceSlot slot;
  VkDescriptorType type;
  uint32_t count;
};

std::vector<Binding> findBindings(const ir::Builder& builder) {
  std::vector<Binding> bindings;
  for (const ir::Op& op : builder.getDeclarations()) {
    bool cbv = op.getOpCode() == ir::OpCode::DclCbv;
    if (!cbv && op.getOpCode() != ir::OpCode::DclUav)
      continue;
    ResourceSlot slot = { .kind = op.getOpCode(), .space = uint32_t(op.getOperand(1).getValue()),
      .index = uint32_t(op.getOperand(2).getValue()), .element = 0 };
    uint32_t count = op.getOperandCount() > 3 ? uint32_t(op.getOperand(3).getValue()) : 1u;
    bindings.push_back({ slot, cbv ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
      std::max(count, 1u) });
  }
  return bindings;
}

// One dispatch: the seed of the buffer contents and the push data.
struct Dispatch {
  uint32_t seed;
  std::array<uint32_t, 4> push;
};

Dispatch makeSeededDispatch(uint32_t seed) {
  return { seed, { seed * 2654435761u, seed + 2u, seed, 0u } };
}

const std::vector<Dispatch> SeededDispatches = {
  makeSeededDispatch(1), makeSeededDispatch(7), makeSeededDispatch(1234567) };

class LegalizedOnTheDriver : public vexa::test::VulkanComputeDevice {
protected:
  void expectInterpreterResults(const std::vector<LegalizeCorpusEntry>& corpus,
    const std::vector<Dispatch>& dispatches);
};

void LegalizedOnTheDriver::expectInterpreterResults(const std::vector<LegalizeCorpusEntry>& corpus,
    const std::vector<Dispatch>& dispatches) {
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
    std::vector<DescriptorBinding> descriptors;
    std::vector<ResourceSlot> slots;
    for (const Binding& binding : bindings) {
      descriptors.push_back({ .type = binding.type, .count = binding.count });
      for (uint32_t element = 0; element < binding.count; element++) {
        ResourceSlot slot = binding.slot;
        slot.element = element;
        slots.push_back(slot);
      }
    }
    ComputePipeline pipeline = createComputePipeline(lowering.words, descriptors, 16);

    for (const Dispatch& dispatch : dispatches) {
      std::vector<std::vector<uint8_t>> contents;
      Environment environment;
      environment.pushData.resize(sizeof(dispatch.push));
      std::memcpy(environment.pushData.data(), dispatch.push.data(), sizeof(dispatch.push));
      for (uint32_t i = 0; i < slots.size(); i++) {
        std::vector<uint8_t> bytes(BufferSize);
        for (uint32_t b = 0; b < BufferSize; b++)
          bytes[b] = uint8_t(dispatch.seed * 31u + b * 7u + i);
        contents.push_back(bytes);
        environment.buffers[slots[i]] = Memory { .bytes = bytes, .defined = std::vector<uint8_t>(BufferSize, 1) };
      }

      std::vector<std::vector<uint8_t>> driver =
        dispatchOnBuffers(pipeline, descriptors, contents, dispatch.push.data(), sizeof(dispatch.push), 1);
      RunResult result = run(original.builder, environment);
      ASSERT_EQ(Status::Ok, result.status) << result.message;
      for (uint32_t i = 0; i < slots.size(); i++)
        EXPECT_EQ(result.buffers.at(slots[i]).bytes, driver[i]) << "buffer " << i << " seed " << dispatch.seed;
    }
  }
}

TEST_F(LegalizedOnTheDriver, ComputeProgramsMatchTheInterpreter) {
  expectInterpreterResults(getLegalizeCorpus(), SeededDispatches);
}

TEST_F(LegalizedOnTheDriver, ComputedComponentsMatchTheInterpreter) {
  expectInterpreterResults(getComputedComponentCorpus(), SeededDispatches);
}

TEST_F(LegalizedOnTheDriver, AtomicSignednessMatchesTheInterpreter) {
  expectInterpreterResults(getAtomicSignednessCorpus(), SeededDispatches);
}

// Push words of 0, 1, 8 and 9, and seeds of both parities for the buffer
// words, pick each constant buffer of the array whatever bit a program
// takes its descriptor index from.
TEST_F(LegalizedOnTheDriver, ComputedDescriptorsMatchTheInterpreter) {
  std::vector<Dispatch> dispatches = SeededDispatches;
  dispatches.push_back({ 2, { 0u, 0u, 0u, 0u } });
  dispatches.push_back({ 4, { 1u, 1u, 1u, 1u } });
  dispatches.push_back({ 6, { 8u, 9u, 8u, 9u } });
  dispatches.push_back({ 8, { 9u, 8u, 9u, 8u } });
  expectInterpreterResults(getComputedDescriptorCorpus(), dispatches);
}

}

}
