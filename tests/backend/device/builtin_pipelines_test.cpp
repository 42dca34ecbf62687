/*
 * Builds built-in graphics and compute pipelines on a device whose Vulkan calls are spied on, and
 * checks what the driver is asked for. The fixture creates the device and an empty layout, then
 * hooks vkCreateGraphicsPipelines so that each call's create info is copied while its pointers are
 * still valid; tests compare the copy afterwards. Hooks and forced failures have to be in place
 * before the create call they observe. Pipelines that are really built go to the fixture, which
 * destroys them while the device still exists.
 */
#include "backend/device/builtin_pipelines.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "builtin_test_comp.h"
#include "builtin_test_frag.h"
#include "builtin_test_vert.h"
#include "chain_inspection.h"
#include "device_fixture.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::createSpiedDevice;
using test::findInChain;
using test::LogWatch;
using test::ScopedEnv;
using test::SpiedDevice;

using F = VexaDeviceFunctions;

// Taking the array by reference keeps its length, so sizeof gives the byte size of all words
// (three words give 12) and not that of a pointer. The result refers to the embedded array itself,
// which the compute test relies on when it compares addresses.
template <size_t N>
VexaBuiltInShaderCode code(const uint32_t (&words)[N]) {
  return {uint32_t(sizeof(words)), words, nullptr};
}

// What a graphics pipeline create info said, read while the call runs.
struct GraphicsCapture {
  std::vector<VkFormat> colorFormats;
  VkFormat depthFormat = VK_FORMAT_UNDEFINED;
  VkFormat stencilFormat = VK_FORMAT_UNDEFINED;
  uint32_t blendAttachments = 0;
  bool hasBlend = false;
  // Empty when the pipeline had no depth-stencil state at all. The copy is shallow, so its pNext
  // must not be followed once the call has returned.
  std::optional<VkPipelineDepthStencilStateCreateInfo> depthStencil;
  VkBool32 depthClamp = VK_FALSE;
  std::vector<VkSampleMask> sampleMask;
  uint32_t stageCount = 0;
  VkPipelineCreateFlags2 flags2 = 0;
};

// Gives 0 both when the chain has no such structure and when the structure carries no flags;
// callers cannot tell the two apart.
VkPipelineCreateFlags2 flags2Of(const void* chain) {
  const auto* flags = findInChain<VkPipelineCreateFlags2CreateInfoKHR>(
      chain, VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO_KHR);
  return flags ? flags->flags : 0;
}

// Built-in pipelines on lavapipe with the validation layer on, in the
// binding model lavapipe gets by default.
class BuiltInPipelineTest : public testing::Test {
protected:
  // The environment is changed in the constructor because SetUp creates the device, and the
  // settings must already be there by then.
  BuiltInPipelineTest() : m_debug("VEXA_DEBUG", "validation"), m_config("VEXA_CONFIG", nullptr) {}

  void SetUp() override {
    m_device = createSpiedDevice(false);
    m_layout = m_device.device->createBuiltInPipelineLayout(0, 0, 0, 0, nullptr);
    // The hook looks at the first create info only. It also runs for calls that are made to fail,
    // which the sample mask test depends on.
    m_device.spy->onCall<&F::vkCreateGraphicsPipelines>(
        [this](VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo* info,
               const VkAllocationCallbacks*, VkPipeline*) { capture(*info); });
  }

  // Runs before the members are destroyed, so the device is still alive. A null handle that keep()
  // complained about does no harm here, since vkDestroyPipeline ignores null.
  void TearDown() override {
    const F& vk = *m_device.device->vkd();
    for (VkPipeline pipeline : m_pipelines)
      vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
  }

  void capture(const VkGraphicsPipelineCreateInfo& info) {
    // Start from defaults, so that a test creating several pipelines never sees formats or states
    // left over from the previous call.
    m_capture = GraphicsCapture();
    const auto* rendering =
        findInChain<VkPipelineRenderingCreateInfo>(info.pNext, VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    if (rendering) {
      m_capture.colorFormats.assign(rendering->pColorAttachmentFormats,
                                    rendering->pColorAttachmentFormats + rendering->colorAttachmentCount);
      m_capture.depthFormat = rendering->depthAttachmentFormat;
      m_capture.stencilFormat = rendering->stencilAttachmentFormat;
    }
    // Recorded apart from the attachment count, because a missing blend state and one with zero
    // attachments would both read as 0.
    m_capture.hasBlend = info.pColorBlendState != nullptr;
    if (info.pColorBlendState)
      m_capture.blendAttachments = info.pColorBlendState->attachmentCount;
    if (info.pDepthStencilState)
      m_capture.depthStencil = *info.pDepthStencilState;
    // Rasterization state, multisample state and the sample mask are read unconditionally: every
    // graphics pipeline created under this hook has to supply them.
    m_capture.depthClamp = info.pRasterizationState->depthClampEnable;
    const VkPipelineMultisampleStateCreateInfo& multisample = *info.pMultisampleState;
    // Vulkan takes one mask word per 32 samples, rounded up, and the enum value equals the sample
    // count: 4 samples give 35 / 32 = 1 word, 64 give 95 / 32 = 2.
    const uint32_t words = (uint32_t(multisample.rasterizationSamples) + 31) / 32;
    m_capture.sampleMask.assign(multisample.pSampleMask, multisample.pSampleMask + words);
    m_capture.stageCount = info.stageCount;
    m_capture.flags2 = flags2Of(info.pNext);
  }

  // Hands the pipeline over to TearDown for destruction. A null handle fails the test but does not
  // stop it.
  VkPipeline keep(VkPipeline pipeline) {
    EXPECT_NE(VK_NULL_HANDLE, pipeline);
    m_pipelines.push_back(pipeline);
    return pipeline;
  }

  // Declared before the device so that they are destroyed after it; the environment stays changed
  // for the device's whole life.
  ScopedEnv m_debug;
  ScopedEnv m_config;
  SpiedDevice m_device;
  const VexaPipelineLayout* m_layout = nullptr;
  GraphicsCapture m_capture;
  std::vector<VkPipeline> m_pipelines;
};

// Attachments run up to the highest slot in use, and unused slots below it are filled with
// VK_FORMAT_UNDEFINED. Slot 3 alone therefore gives four formats and four blend attachments, which
// keeps the used format at index 3.
TEST_F(BuiltInPipelineTest, ColourSlotThreeAloneGivesFourAttachments) {
  LogWatch log;
  // The pipeline flags expected below belong to this binding model, so another model would make
  // the later checks meaningless.
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, m_device.device->bindingModel());
  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = code(builtin_test_vert);
  state.fragmentShader = code(builtin_test_frag);
  state.colorFormats[3] = VK_FORMAT_R8G8B8A8_UNORM;
  keep(m_device.device->createBuiltInGraphicsPipeline(m_layout, state));

  const std::vector<VkFormat> formats = {VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED,
                                         VK_FORMAT_R8G8B8A8_UNORM};
  EXPECT_EQ(formats, m_capture.colorFormats);
  EXPECT_TRUE(m_capture.hasBlend);
  EXPECT_EQ(4u, m_capture.blendAttachments);
  // Without a depth-stencil format the state is left out altogether and depth clamping stays off.
  EXPECT_FALSE(m_capture.depthStencil);
  EXPECT_FALSE(m_capture.depthClamp);
  EXPECT_EQ(2u, m_capture.stageCount);
  EXPECT_EQ(VkPipelineCreateFlags2(VK_PIPELINE_CREATE_2_DESCRIPTOR_BUFFER_BIT_EXT), m_capture.flags2);
  // No sample count was set, so the default is one sample, covered by bit 0.
  EXPECT_EQ(std::vector<VkSampleMask>{1u}, m_capture.sampleMask);
  EXPECT_FALSE(log.contains("err:   ")) << log.text();
}

// States by hand which aspects the format has, so the expectations do not rest on the format logic
// being tested.
struct DepthStencilCase {
  VkFormat format;
  bool depth;
  bool stencil;
};

class BuiltInDepthStencilTest : public BuiltInPipelineTest,
                                public testing::WithParamInterface<DepthStencilCase> {};

// Uses no fragment shader and no colour format, so only depth-stencil output is left. For
// VK_FORMAT_S8_UINT the depth format must be undefined and the depth test off, while the stencil
// format is S8 and its test is on.
TEST_P(BuiltInDepthStencilTest, DefaultTestsOnlyTheFormatsAspects) {
  const DepthStencilCase& c = GetParam();
  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = code(builtin_test_vert);
  state.depthStencilFormat = c.format;
  keep(m_device.device->createBuiltInGraphicsPipeline(m_layout, state));

  EXPECT_TRUE(m_capture.colorFormats.empty());
  EXPECT_FALSE(m_capture.hasBlend);
  EXPECT_EQ(c.depth ? c.format : VK_FORMAT_UNDEFINED, m_capture.depthFormat);
  EXPECT_EQ(c.stencil ? c.format : VK_FORMAT_UNDEFINED, m_capture.stencilFormat);
  EXPECT_TRUE(m_capture.depthClamp);
  // Has to stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(m_capture.depthStencil);
  const VkPipelineDepthStencilStateCreateInfo& ds = *m_capture.depthStencil;
  // Vulkan writes depth only while the depth test is enabled, so the test is on with a compare
  // that always passes: new depth replaces whatever was there.
  EXPECT_EQ(VkBool32(c.depth), ds.depthTestEnable);
  EXPECT_EQ(VkBool32(c.depth), ds.depthWriteEnable);
  EXPECT_EQ(c.depth ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_NEVER, ds.depthCompareOp);
  EXPECT_FALSE(ds.depthBoundsTestEnable);
  EXPECT_EQ(VkBool32(c.stencil), ds.stencilTestEnable);
  // With a stencil aspect, all three operations replace and all bits are writable, so the
  // reference value is written whatever the outcome. Both faces match, so winding makes no
  // difference.
  for (const VkStencilOpState& face : {ds.front, ds.back}) {
    EXPECT_EQ(c.stencil ? VK_STENCIL_OP_REPLACE : VK_STENCIL_OP_KEEP, face.failOp);
    EXPECT_EQ(c.stencil ? VK_STENCIL_OP_REPLACE : VK_STENCIL_OP_KEEP, face.passOp);
    EXPECT_EQ(c.stencil ? VK_STENCIL_OP_REPLACE : VK_STENCIL_OP_KEEP, face.depthFailOp);
    EXPECT_EQ(c.stencil ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_NEVER, face.compareOp);
    EXPECT_EQ(c.stencil ? 0xffffffffu : 0u, face.compareMask);
    EXPECT_EQ(c.stencil ? 0xffffffffu : 0u, face.writeMask);
    EXPECT_EQ(0u, face.reference);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BuiltInDepthStencilTest,
                         testing::Values(DepthStencilCase{VK_FORMAT_D32_SFLOAT, true, false},
                                         DepthStencilCase{VK_FORMAT_S8_UINT, false, true},
                                         DepthStencilCase{VK_FORMAT_D32_SFLOAT_S8_UINT, true, true}));

// A shift by the sample count overflows at 32 and 64 samples; every sample
// must stay covered. The driver never sees these requests.
TEST_F(BuiltInPipelineTest, SampleMaskCoversEverySample) {
  // Sample counts the driver may not support can be tried this way. No pipeline comes back, so
  // nothing is passed to keep().
  m_device.spy->fail<&F::vkCreateGraphicsPipelines>(VK_ERROR_FEATURE_NOT_PRESENT);
  // 32 samples exactly fill one word, and 64 need a second full one.
  const std::pair<VkSampleCountFlagBits, std::vector<VkSampleMask>> cases[] = {
      {VK_SAMPLE_COUNT_4_BIT, {0xfu}},
      {VK_SAMPLE_COUNT_16_BIT, {0xffffu}},
      {VK_SAMPLE_COUNT_32_BIT, {0xffffffffu}},
      {VK_SAMPLE_COUNT_64_BIT, {0xffffffffu, 0xffffffffu}},
  };
  for (const auto& [samples, mask] : cases) {
    VexaBuiltInGraphicsPipelineState state;
    state.vertexShader = code(builtin_test_vert);
    state.colorFormats[0] = VK_FORMAT_R8G8B8A8_UNORM;
    state.sampleCount = samples;
    EXPECT_THROW(m_device.device->createBuiltInGraphicsPipeline(m_layout, state), VexaError);
    EXPECT_EQ(mask, m_capture.sampleMask) << samples << " samples";
  }
}

// The two calls fail with different codes, so a message carrying the wrong call's result would be
// noticed. The errors are caught by hand because the text has to be compared, not just the type.
TEST_F(BuiltInPipelineTest, DriverFailuresThrowWithTheResult) {
  m_device.spy->fail<&F::vkCreateGraphicsPipelines>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  m_device.spy->fail<&F::vkCreateComputePipelines>(VK_ERROR_OUT_OF_HOST_MEMORY);
  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = code(builtin_test_vert);
  try {
    m_device.device->createBuiltInGraphicsPipeline(m_layout, state);
    ADD_FAILURE() << "no error";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to create built-in graphics pipeline: VK_ERROR_OUT_OF_DEVICE_MEMORY", error.message());
  }
  try {
    m_device.device->createBuiltInComputePipeline(m_layout, code(builtin_test_comp), 0);
    ADD_FAILURE() << "no error";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to create built-in compute pipeline: VK_ERROR_OUT_OF_HOST_MEMORY", error.message());
  }
}

TEST_F(BuiltInPipelineTest, ComputePipelineFromEmbeddedCode) {
  LogWatch log;
  std::optional<VkComputePipelineCreateInfo> seen;
  // Only compared with null after the call. What the chain points to is checked inside the
  // callback, while it is sure to exist.
  const void* moduleChain = nullptr;
  m_device.spy->onCall<&F::vkCreateComputePipelines>(
      [&](VkDevice, VkPipelineCache cache, uint32_t count, const VkComputePipelineCreateInfo* info,
          const VkAllocationCallbacks*, VkPipeline*) {
        EXPECT_EQ(VK_NULL_HANDLE, cache);
        EXPECT_EQ(1u, count);
        seen = *info;
        EXPECT_EQ(VkPipelineCreateFlags2(VK_PIPELINE_CREATE_2_DESCRIPTOR_BUFFER_BIT_EXT), flags2Of(info->pNext));
        moduleChain = info->stage.pNext;
        const auto* module =
            findInChain<VkShaderModuleCreateInfo>(info->stage.pNext, VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        // A failure here leaves the callback only; the test body goes on after the create call.
        ASSERT_NE(nullptr, module);
        EXPECT_EQ(sizeof(builtin_test_comp), module->codeSize);
        // Compares addresses, not contents: the embedded words must reach the driver without being
        // copied.
        EXPECT_EQ(builtin_test_comp, module->pCode);
      });
  keep(m_device.device->createBuiltInComputePipeline(m_layout, code(builtin_test_comp), 0));
  ASSERT_TRUE(seen);
  EXPECT_NE(nullptr, moduleChain);
  EXPECT_EQ(VK_SHADER_STAGE_COMPUTE_BIT, seen->stage.stage);
  // The SPIR-V travels in the stage's chain, so no shader module object is created.
  EXPECT_EQ(VK_NULL_HANDLE, seen->stage.module);
  EXPECT_STREQ("main", seen->stage.pName);
  EXPECT_EQ(m_layout->getPipelineLayout(), seen->layout);
  EXPECT_EQ(-1, seen->basePipelineIndex);
  EXPECT_FALSE(log.contains("err:   ")) << log.text();
}

}  // namespace
}  // namespace vexa
