#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "backend/shaders/spirv_shader_support.h"
#include "util/error.h"

// A bounded mutation fuzzer for SPIR-V shaders: damaged modules go through
// construction and through getCode with and without a linkage, and each
// must end in a shader or a VexaError. It runs a fixed number of inputs
// from a fixed seed, so every run checks the same modules. The host build
// runs it under AddressSanitizer and UndefinedBehaviorSanitizer, which turn
// any read outside the module into a failure; ctest's timeout catches a
// hang.

namespace vexa {
namespace {

using Words = std::vector<uint32_t>;

constexpr uint64_t Seed = 0x7370'6972'7635ull;
constexpr uint32_t Iterations = 6000;

// Words that sit on the edges of what the passes read: word counts, ids
// near the bound, opcodes and decorations they act on.
constexpr uint32_t InterestingWords[] = {
    0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 30u, 31u, 32u, 33u, 34u, 35u, 255u, 256u, 0xffffu, 0x10000u,
    0x7fffffffu, 0xffffffffu, 0x00010000u, 0x00040047u, 0x0004003bu, 0x00050041u, 0x0003003du, 0x00010036u,
    0x00030010u, 0x0004001cu, 0x00040020u, 0x0004002bu, 0x07230203u,
};

class Mutator {
public:
  explicit Mutator(std::vector<Words> seeds) : m_seeds(std::move(seeds)), m_random(Seed) {}

  Words next() {
    Words input = m_seeds[below(uint32_t(m_seeds.size()))];
    uint32_t rounds = 1u + below(4u);
    for (uint32_t i = 0; i < rounds; i++)
      mutate(input);
    return input;
  }

private:
  std::vector<Words> m_seeds;
  std::mt19937_64 m_random;

  uint32_t below(uint32_t bound) { return bound ? uint32_t(m_random() % bound) : 0u; }

  uint32_t randomWord() {
    return below(2u) ? uint32_t(m_random()) : InterestingWords[below(uint32_t(std::size(InterestingWords)))];
  }

  // Keeps the header mostly intact, so that most inputs reach the passes.
  uint32_t position(const Words& input) {
    uint32_t size = uint32_t(input.size());
    return size > 5u && below(8u) ? 5u + below(size - 5u) : below(size + 1u);
  }

  void mutate(Words& input) {
    uint32_t size = uint32_t(input.size());
    switch (below(7u)) {
      case 0:
        if (size)
          input[std::min(position(input), size - 1u)] ^= 1u << below(32u);
        break;
      case 1:
        if (size)
          input[std::min(position(input), size - 1u)] = randomWord();
        break;
      case 2:
        // A small id in an operand slot points a pass at another declaration.
        if (size)
          input[std::min(position(input), size - 1u)] = 1u + below(64u);
        break;
      case 3:
        input.resize(below(size + 1u));
        break;
      case 4:
        input.insert(input.begin() + std::min<uint32_t>(position(input), size), randomWord());
        break;
      case 5: {
        uint32_t first = std::min<uint32_t>(position(input), size);
        uint32_t count = below(std::min(size - first, 8u) + 1u);
        input.erase(input.begin() + first, input.begin() + first + count);
        break;
      }
      default: {
        // The word count of one instruction.
        if (size > 5u) {
          uint32_t at = position(input);
          if (at < size)
            input[at] = (input[at] & 0xffffu) | (below(8u) << 16);
        }
        break;
      }
    }
  }
};

VexaShaderLinkage fuzzLinkage(uint32_t round) {
  VexaShaderLinkage linkage;
  linkage.dualSourceBlend = round & 1u;
  linkage.flatShading = (round >> 1) & 1u;
  linkage.inputPrimitive = (round & 4u) ? uint32_t(VK_PRIMITIVE_TOPOLOGY_LINE_LIST) : 0x7fffffffu;
  linkage.producerOutputs = VexaShaderIo::forLocationMask(round & 8u ? 0x5u : 0u);
  linkage.outputSwizzles[0] = {VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_R,
                               VK_COMPONENT_SWIZZLE_A};
  linkage.outputSwizzles[1] = {VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ZERO,
                               VK_COMPONENT_SWIZZLE_ONE};
  return linkage;
}

TEST(SpirvShaderFuzzTest, DamagedModulesEndInAShaderOrAnError) {
  std::vector<Words> seeds;
  for (const char* name : {"fs_bindings", "fs_specialization_data", "fs_interface", "gs_triangles", "vs_io"})
    seeds.push_back(test::spirvFixture(name));

  VexaShaderCreateInfo info;
  info.flatInputMask = 0x5;
  info.specDataKey = {.stage = 0x3f, .set = 0, .binding = 7};
  info.samplerHeapKey = {.stage = 0x3f, .set = 1, .binding = 0};
  info.sharedPushData = {.stages = 0, .alignment = 4, .offset = 0, .size = 16};
  info.localPushData = {.stages = 0, .alignment = 4, .offset = 32, .size = 16};

  test::BindingTable table;
  table.map({.stage = 0x10, .set = 3, .binding = 0}, 1, 7);
  table.mapPushData(0x10, 32, 96);

  Mutator mutator(seeds);
  uint32_t built = 0;
  uint32_t patched = 0;
  for (uint32_t round = 0; round < Iterations; round++) {
    Words input = mutator.next();
    Rc<VexaSpirvShader> shader;
    try {
      shader = test::makeSpirvShader(input, info);
      built++;
    } catch (const VexaError&) {
      continue;
    }

    for (bool withLinkage : {false, true}) {
      VexaShaderLinkage linkage = fuzzLinkage(round);
      try {
        VexaSpirvCodeBuffer code = shader->getCode(&table, withLinkage ? &linkage : nullptr);
        patched++;
      } catch (const VexaError&) {
      }
    }
  }
  // The mutations must leave enough modules whole to reach the patches.
  EXPECT_GT(built, Iterations / 8u);
  EXPECT_GT(patched, Iterations / 8u);
}

}  // namespace
}  // namespace vexa
