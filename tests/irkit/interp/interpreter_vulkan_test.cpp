// The interpreter against the real driver (winevulkan over lavapipe, the
// validation layer on): the corpus compute programs, lowered and
// dispatched, leave what the interpreter computes invocation by invocation.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "irkit/interp/interpreter.h"
#include "irkit/spirv/spirv_corpus.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "support/vulkan_compute_device.h"

namespace irkit::test::interp {

namespace {

// Parses its own copy of the program, so that lowering works on a different builder from the one
// the test interprets. A failed lowering is recorded without stopping, so callers check the words
// before they build a pipeline.
std::vector<uint32_t> lowerCorpus(const CorpusProgram& program) {
  IrProgram parsed = parseCorpusProgram(program);
  Lowering lowering = lowerProgram(parsed.builder);
  EXPECT_TRUE(lowering.succeeded) << program.name;
  return lowering.words;
}

// Copies the object representation, padding included, which needs a trivially copyable T.
// ClearPushData gives 24 bytes (four floats and two uints), a uint32_t gives 4.
template<typename T>
std::vector<uint8_t> bytesOf(const T& value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

const ResourceSlot Binding0 = { .kind = ir::OpCode::DclUav, .space = 0, .index = 0, .element = 0 };

class InterpreterOnTheDriver : public vexa::test::VulkanComputeDevice { };

TEST_F(InterpreterOnTheDriver, ComputeClearImageMatches) {
  constexpr uint32_t Width = 12;
  constexpr uint32_t Height = 10;
  constexpr uint32_t Groups = 2;

  struct ClearPushData {
    std::array<float, 4> color;
    std::array<uint32_t, 2> extent;
  };

  IrProgram program = parseCorpusProgram(ComputeClearImage);
  std::vector<uint32_t> words = lowerCorpus(ComputeClearImage);
  ASSERT_FALSE(words.empty());
  ComputePipeline pipeline = createComputePipeline(words, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, sizeof(ClearPushData));

  // The first extent is smaller than the image on both axes, the second equals it and the third
  // has zero width. The colors include a negative, a huge value and a negative zero.
  const ClearPushData inputs[] = {
    { .color = { 0.25f, 0.5f, 0.75f, 1.0f }, .extent = { 7, 5 } },
    { .color = { -1.0f, 1.0e30f, 0.0f, -0.0f }, .extent = { 12, 10 } },
    { .color = { 3.0f, 2.0f, 1.0f, 0.5f }, .extent = { 0, 10 } },
  };
  for (const ClearPushData& push : inputs) {
    const std::vector<float> texels = dispatchOnZeroedImage(pipeline, Width, Height, &push, sizeof(push), Groups, Groups);

    // Every invocation of the dispatch, in turn, on one image.
    Environment environment;
    environment.pushData = bytesOf(push);
    environment.images[Binding0] = Image::filled(Width, Height, 1, ir::BasicType(ir::ScalarType::F32, 4));
    // Two groups of 8 per axis give ids 0 to 15, so some invocations lie outside the 12 by 10
    // image.
    for (uint32_t y = 0; y < 8 * Groups; y++) {
      for (uint32_t x = 0; x < 8 * Groups; x++) {
        environment.inputs[IoSlot::of(ir::BuiltIn::GlobalThreadId)] =
          Value::fromBits(ir::BasicType(ir::ScalarType::U32, 3), { x, y, 0 });
        RunResult result = run(program.builder, environment);
        ASSERT_EQ(Status::Ok, result.status) << result.message;
        // Hands the images that this invocation left to the next one, so that writes accumulate as
        // in a single dispatch.
        environment.images = result.images;
      }
    }

    const Image& image = environment.images.at(Binding0);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < Width * Height; i++) {
      for (uint32_t c = 0; c < 4; c++) {
        // Compared as bits, since float equality would take 0.0 and -0.0 for the same value.
        // Component 2 of texel 13 is float 54 of the driver's flat array.
        uint32_t expected = asU32(image.texels[i], c);
        uint32_t actual = std::bit_cast<uint32_t>(texels[i * 4 + c]);
        // The increment runs for mismatches only. Eight of them are printed, while the count goes
        // on for the check after the loops.
        if (expected != actual && wrong++ < 8)
          ADD_FAILURE() << "texel " << i << " component " << c << ": driver " << std::hex << actual
                        << ", interpreter " << expected;
      }
    }
    EXPECT_EQ(0u, wrong);
  }
}

TEST_F(InterpreterOnTheDriver, LoopWithPhisMatches) {
  IrProgram program = parseCorpusProgram(LoopWithPhis);
  std::vector<uint32_t> words = lowerCorpus(LoopWithPhis);
  ASSERT_FALSE(words.empty());
  ComputePipeline pipeline = createComputePipeline(words, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sizeof(uint32_t));

  for (uint32_t limit : { 0u, 10u, 1000u }) {
    // The nonzero fill also shows bytes that only one side writes, as all 16 are compared.
    const std::vector<uint8_t> initial(16, 0xab);
    const std::vector<uint8_t> driver = dispatchOnBuffer(pipeline, initial, &limit, sizeof(limit), 1);

    Environment environment;
    environment.pushData = bytesOf(limit);
    // Takes one defined entry per byte, all set, because the driver's buffer starts with known
    // contents too.
    environment.buffers[Binding0] = Memory { .bytes = initial, .defined = std::vector<uint8_t>(initial.size(), 1) };
    RunResult result = run(program.builder, environment);
    ASSERT_EQ(Status::Ok, result.status) << result.message;
    EXPECT_EQ(result.buffers.at(Binding0).bytes, driver) << "limit " << limit;
  }
}

}

}
