// IR shaders whose uniform buffers the SPIR-V lowering splits into uniform
// and storage buffers by count and by size, bound and dispatched through the
// context on lavapipe with the validation layer on: the pipeline's layout
// fits its module, and every buffer reads what was bound to it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "backend/context/context_fixture.h"
#include "backend/shaders/ir_shader.h"
#include "ir_cbv_fixture.h"
#include "ir_shader_support.h"

namespace vexa {
namespace {

constexpr uint32_t OutWords = 16;

struct UniformBufferCase {
  const char* name;
  uint32_t maxSize;
  int32_t countLimit;
  std::vector<test::CbvDeclaration> cbvs;

  friend void PrintTo(const UniformBufferCase& c, std::ostream* os) { *os << c.name; }
};

class IrShaderUniformBuffers : public test::ContextTest, public testing::WithParamInterface<UniformBufferCase> {
protected:
  Rc<VexaBuffer> shaderBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage;
    info.stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    info.access = VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                  VK_ACCESS_HOST_READ_BIT;
    Rc<VexaBuffer> buffer = device().createBuffer(info, HostMemory);
    std::memset(buffer->mapAddress(), 0, size);
    return buffer;
  }
};

TEST_P(IrShaderUniformBuffers, ReadWhatIsBound) {
  const UniformBufferCase& c = GetParam();
  VexaIrShaderCreateInfo info;
  info.maxUniformBufferSize = c.maxSize;
  info.spirvLimit = c.countLimit;
  context().bindShader(VK_SHADER_STAGE_COMPUTE_BIT,
                       new VexaIrShader(info, new test::RegisterSlotConverter(c.name, test::uniformBufferCopyShader(c.cbvs))));

  Rc<VexaBuffer> out = shaderBuffer(OutWords * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  VexaBufferViewKey key;
  key.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  key.size = OutWords * 4;
  context().bindResourceBufferView(0, out->getOrCreateView(key));

  // Element j of the buffers at register r sits in slot r + j, its word 0
  // holding 100 + r + j; the shader copies element 0.
  std::array<uint32_t, OutWords> expected = {};
  std::vector<Rc<VexaBuffer>> buffers;
  for (const test::CbvDeclaration& cbv : c.cbvs) {
    expected[cbv.reg] = 100 + cbv.reg;
    for (uint32_t slot = cbv.reg; slot < cbv.reg + cbv.count; slot++) {
      Rc<VexaBuffer> buffer =
          shaderBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
      const uint32_t word = 100 + slot;
      std::memcpy(buffer->mapAddress(), &word, sizeof(word));
      context().bindUniformBuffer(VK_SHADER_STAGE_COMPUTE_BIT, slot, buffer, 0, 64);
      buffers.push_back(buffer);
    }
  }

  context().dispatch(1, 1, 1);
  EXPECT_EQ(1u, recorder().count("vkCmdDispatch")) << "no pipeline for the shader";
  flush();
  std::array<uint32_t, OutWords> words = {};
  std::memcpy(words.data(), out->mapAddress(), sizeof(words));
  EXPECT_EQ(expected, words);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, IrShaderUniformBuffers,
    testing::Values(UniformBufferCase{"more_buffers_than_the_count_limit", 65536, 2, {{0, 1}, {1, 1}, {2, 1}}},
                    UniformBufferCase{"no_count_with_a_size_limit", 65536, 0, {{0, 1}, {1, 1}}},
                    UniformBufferCase{"an_array_counts_each_element", 65536, 4, {{0, 1}, {1, 4}, {5, 1}}}),
    [](const testing::TestParamInfo<UniformBufferCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
