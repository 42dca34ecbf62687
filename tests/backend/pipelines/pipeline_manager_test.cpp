/*
 * Runs the pipeline manager on a real device and checks that equal requests share one object and
 * one compile. The manager turns a set of shaders into a VexaGraphicsPipeline, and
 * getPipelineHandle compiles an instance for each new state and remembers the outcome, including a
 * failure. The function spy counts or fails vkCreateGraphicsPipelines, and the log watch shows
 * that problems are reported once. The last two fixtures repeat the basics with descriptor buffers
 * and with pipeline libraries available.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pipeline_device_fixture.h"
#include "stub_shader.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using test::PipelineDeviceTest;
using test::StubShader;
using F = VexaDeviceFunctions;

using PipelineManagerTest = PipelineDeviceTest;

TEST_F(PipelineManagerTest, EqualKeysGiveOneObject) {
  EXPECT_EQ(0u, manager().getStats().numGraphicsPipelines);
  EXPECT_EQ(0u, manager().getStats().numGraphicsShaders);
  EXPECT_EQ(0u, manager().getStats().numComputeShaders);
  // The message dates from device creation, which the fixture's log watch already covers.
  EXPECT_EQ(1u, m_log.count("info:  Graphics pipeline libraries not supported\n"));
  // Every pipeline clamps depth.
  EXPECT_TRUE(device().features().core.features.depthClamp);

  VexaDescriptorSetLayoutKey setKey;
  setKey.add(VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT, 2));
  // An entry with a count of 0 is accepted beside one with descriptors.
  setKey.add(VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 0));
  const VexaDescriptorSetLayout* setLayout = manager().createDescriptorSetLayout(setKey);
  EXPECT_EQ(setLayout, manager().createDescriptorSetLayout(setKey));
  EXPECT_NE(VkDescriptorUpdateTemplate(VK_NULL_HANDLE), setLayout->getUpdateTemplate());

  const uint32_t bindings[] = {setKey.entry(0)};
  const VexaPipelineLayout* builtIn =
      device().createBuiltInPipelineLayout(0, VK_SHADER_STAGE_FRAGMENT_BIT, 18, 1, bindings);
  EXPECT_EQ(builtIn, device().createBuiltInPipelineLayout(0, VK_SHADER_STAGE_FRAGMENT_BIT, 18, 1, bindings));
  EXPECT_NE(builtIn, device().createBuiltInPipelineLayout(0, VK_SHADER_STAGE_FRAGMENT_BIT, 24, 1, bindings));
  // The requested 18 bytes are rounded up to whole dwords, which gives 20.
  EXPECT_EQ(20u, builtIn->getPushData().size);
  EXPECT_EQ(uint32_t(VK_SHADER_STAGE_FRAGMENT_BIT), builtIn->getStageMask());

  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  EXPECT_EQ(pipeline, manager().createGraphicsPipeline(shaders()));
  // Without any shader there is nothing to build, and the answer is null rather than an error.
  EXPECT_EQ(nullptr, manager().createGraphicsPipeline({}));

  // The same shader object goes into two different slots. The key has to include the slot, or both
  // requests would share a pipeline.
  VexaGraphicsShaders asGeometry = shaders();
  asGeometry.gs = m_fs;
  VexaGraphicsShaders asTessellation = shaders();
  asTessellation.tes = m_fs;
  EXPECT_NE(manager().createGraphicsPipeline(asGeometry), manager().createGraphicsPipeline(asTessellation));
  // Shader names are cut to ten characters each.
  EXPECT_EQ("[test verte] [test fragm] ", pipeline->debugName());
}

using GraphicsPipelineTest = PipelineDeviceTest;

TEST_F(GraphicsPipelineTest, StatesGetCompletePipelinesCompiledOncePerKey) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());

  // Twenty states a Glide game might draw with: blending, write masks,
  // topologies and alpha to coverage.
  std::vector<VexaGraphicsPipelineStateInfo> states;
  const VkPrimitiveTopology topologies[] = {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                                            VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
                                            VK_PRIMITIVE_TOPOLOGY_LINE_STRIP};
  // The topology repeats every 5 steps and the two low bits of i every 4, so no pair occurs twice
  // within 20 and all states differ. For i = 13 that means a line list with blending on, write
  // mask 0xf and alpha to coverage.
  for (uint32_t i = 0; i < 20; i++) {
    VexaGraphicsPipelineStateInfo state = triangleState();
    state.ia = *VexaInputAssemblyState::pack(topologies[i % 5], false, 0);
    state.blendModes[0] = *VexaBlendMode::pack(
        i & 1, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE,
        VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, (i & 2) ? 0x7 : 0xf);
    state.ms = *VexaMultisampleState::pack(VK_SAMPLE_COUNT_1_BIT, i >= 10);
    states.push_back(state);
  }
  for (const VexaGraphicsPipelineStateInfo& state : states) {
    const VexaGraphicsPipelineHandle handle = pipeline->getPipelineHandle(state);
    EXPECT_NE(VkPipeline(VK_NULL_HANDLE), handle.handle);
    EXPECT_EQ(1u, handle.isOptimized);
    EXPECT_EQ(0x100u, handle.attachmentMask);
  }
  // The statistic counts compiled instances: there is one VexaGraphicsPipeline object here, but
  // twenty states.
  EXPECT_EQ(20u, manager().getStats().numGraphicsPipelines);
  EXPECT_EQ(20u, spy().calls<&F::vkCreateGraphicsPipelines>());

  // A single sample ignores every other mask bit: one pipeline, one call.
  VexaGraphicsPipelineStateInfo full = triangleState();
  full.sampleMask = 0xffff;
  // This rasterizer state differs from that of the twenty states above, so the first request below
  // really has to compile.
  full.rs = *VexaRasterizerState::pack(true, VK_POLYGON_MODE_FILL, 0, 0, false, 0);
  VexaGraphicsPipelineStateInfo one = full;
  one.sampleMask = 0x1;
  // Counting restarts, so the next checks see just the calls made from here on.
  spy().resetCounts();
  const VkPipeline first = pipeline->getPipelineHandle(full).handle;
  EXPECT_EQ(first, pipeline->getPipelineHandle(one).handle);
  EXPECT_EQ(1u, spy().calls<&F::vkCreateGraphicsPipelines>());

  // An unsupported topology never gets an instance.
  VexaGraphicsPipelineStateInfo unsupported = triangleState();
  unsupported.ia.bits = VexaInputAssemblyState::Topology::set(unsupported.ia.bits, VexaTopologyUnsupported);
  // The log is kept to show that this refusal is silent, unlike a state whose vertex input does
  // not fit.
  const std::string before = m_log.text();
  const VexaGraphicsPipelineHandle refused = pipeline->getPipelineHandle(unsupported);
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), refused.handle);
  // The flag is set for a refused state as well, so it is the handle that tells whether there is a
  // pipeline.
  EXPECT_EQ(1u, refused.isOptimized);
  // Still the one call from the sample mask check; the refused state never reached the driver.
  EXPECT_EQ(1u, spy().calls<&F::vkCreateGraphicsPipelines>());
  EXPECT_EQ(before, m_log.text());
}

TEST_F(GraphicsPipelineTest, FailedCompileLogsTheStateOnce) {
  m_errorsExpected = true;
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  // Makes the driver call report an error, so the failure path runs without a state that is really
  // invalid.
  spy().fail<&F::vkCreateGraphicsPipelines>(VK_ERROR_OUT_OF_HOST_MEMORY);

  // A second watch starts after the device is up, so its text holds nothing but the messages of
  // this compile and can be compared as a whole.
  test::LogWatch log;
  const VexaGraphicsPipelineStateInfo state = triangleState();
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(state).handle);
  const std::string expected =
      "err:   VexaGraphicsPipeline: Failed to compile pipeline: VK_ERROR_OUT_OF_HOST_MEMORY\n"
      "err:   Shader stages:\n"
      "err:     vs  : test vertex shader\n"
      "err:     fs  : test fragment shader\n"
      "err:   Primitive topology: VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST [restart: no]\n"
      "err:   Vertex binding 0 [0]\n"
      "err:     0 [0]: VK_FORMAT_R32G32_SFLOAT\n"
      "err:   Rasterizer state:\n"
      "err:     depth clip:      no\n"
      "err:     polygon mode:    VK_POLYGON_MODE_FILL\n"
      "err:     conservative:    no\n"
      "err:   Sample count: 1 [0xffff]\n"
      "err:     alphaToCoverage: no\n"
      "err:   Logic op:          no\n"
      "err:   Depth attachment: VK_FORMAT_UNDEFINED\n"
      "err:   Color attachments:\n"
      "err:     0: VK_FORMAT_R8G8B8A8_UNORM [rgba] blend: no\n";
  EXPECT_EQ(expected, log.text());

  // The failure is remembered for this state: asking again gives null without another driver call
  // and without repeating the log.
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(state).handle);
  EXPECT_EQ(1u, spy().calls<&F::vkCreateGraphicsPipelines>());
  EXPECT_EQ(expected, log.text());
}

TEST_F(GraphicsPipelineTest, VertexInputWithoutItsBindingIsRefusedOnce) {
  m_errorsExpected = true;
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  VexaGraphicsPipelineStateInfo state = triangleState();
  // The attribute reads binding 3, while the triangle state declares binding 0 alone.
  state.attributes[0] = *VexaVertexAttribute::pack(0, 3, VK_FORMAT_R32G32_SFLOAT, 0);

  // The second round shows that the refusal is remembered, as the message must appear once for two
  // requests.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(state).handle);
  // The state is checked before the driver sees it.
  EXPECT_EQ(0u, spy().calls<&F::vkCreateGraphicsPipelines>());
  EXPECT_EQ(1u, m_log.count("err:   VexaGraphicsPipeline: State refused: vertex attribute 0 reads binding 3"));
}

TEST_F(GraphicsPipelineTest, ThreadsAskingForOneNewStateShareOneCompile) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  const VexaGraphicsPipelineStateInfo state = triangleState();
  // Every thread writes its own element and the vector is read after the joins, so no lock is
  // needed.
  std::vector<VkPipeline> handles(8);
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < 8; i++)
    threads.emplace_back([&, i] { handles[i] = pipeline->getPipelineHandle(state).handle; });
  for (std::thread& thread : threads)
    thread.join();
  // Checked first, because eight null handles would also be equal to one another.
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), handles[0]);
  EXPECT_EQ(std::vector<VkPipeline>(8, handles[0]), handles);
  // One thread compiles; the others must get its result instead of starting a compile of their
  // own.
  EXPECT_EQ(1u, spy().calls<&F::vkCreateGraphicsPipelines>());
}

// The stub's code request throws in the middle of a compile. The compile still has to count as
// finished, otherwise threads waiting for it would never return and the joins below would hang.
TEST_F(GraphicsPipelineTest, ThrowingCodeFinishesTheCompileWithoutAPipeline) {
  m_errorsExpected = true;
  VexaGraphicsShaders broken = shaders();
  broken.fs = new StubShader("no code", VK_SHADER_STAGE_FRAGMENT_BIT, 0x1, 0x1);
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(broken);

  const VexaGraphicsPipelineStateInfo state = triangleState();
  // Atomic because eight threads add to it at once. The negation turns a null handle into 1.
  std::atomic<uint32_t> nullHandles = 0;
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < 8; i++)
    threads.emplace_back([&] { nullHandles += !pipeline->getPipelineHandle(state).handle; });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(8u, nullHandles.load());
  // The exception comes before the driver call, so nothing reaches the device.
  EXPECT_EQ(0u, spy().calls<&F::vkCreateGraphicsPipelines>());
  EXPECT_EQ(1u, m_log.count("err:   VexaGraphicsPipeline: Failed to compile pipeline: StubShader: no code\n"));
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// lavapipe's own choice: descriptor buffers.
class DescriptorBufferTest : public test::PipelineDeviceTest {
protected:
  // Turns off just the libraries and leaves the descriptor options alone, unlike the base
  // fixture's default.
  DescriptorBufferTest() : PipelineDeviceTest("vexa.enableGraphicsPipelineLibrary=False") {}
};

TEST_F(DescriptorBufferTest, SetLayoutsKnowTheirMemoryAndPipelinesCompile) {
  // Asserted because the checks below read descriptor buffer properties, which mean nothing under
  // another binding model.
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  VexaDescriptorSetLayoutKey key;
  key.add(VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT, 2));
  key.add(VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1));
  const VexaDescriptorSetLayout* layout = manager().createDescriptorSetLayout(key);
  const uint64_t alignment = device().properties().extDescriptorBuffer.descriptorBufferOffsetAlignment;
  const uint64_t imageSize = device().properties().extDescriptorBuffer.sampledImageDescriptorSize;
  // A lower bound for the two images; the uniform buffer and the rounding come on top.
  EXPECT_GE(layout->getMemorySize(), 2u * imageSize);
  EXPECT_EQ(0u, layout->getMemorySize() % alignment);
  // Sets follow one another in descriptor memory at the size table's set
  // alignment, which the layouts share with the descriptor writes.
  EXPECT_EQ(0u, layout->getMemorySize() % device().objects().descriptorSizes.setAlignment());
  EXPECT_NE(layout->getBindingPlacement(0).offset, layout->getBindingPlacement(1).offset);
  // An update template is made for legacy descriptor sets, as the first test checks, but not in
  // this model.
  EXPECT_EQ(VkDescriptorUpdateTemplate(VK_NULL_HANDLE), layout->getUpdateTemplate());

  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(triangleState()).handle);
}

// lavapipe with its defaults: libraries usable, so the bindings also make
// the independent-set layouts that libraries would link with.
class LibraryLayoutTest : public test::PipelineDeviceTest {
protected:
  // Null replaces the base fixture's config string, which would turn libraries, descriptor buffers
  // and descriptor heaps off.
  LibraryLayoutTest() : PipelineDeviceTest(nullptr) {}
};

TEST_F(LibraryLayoutTest, IndependentSetLayoutsAreMadeBesideTheCompleteOne) {
  ASSERT_TRUE(device().canUseGraphicsPipelineLibrary());
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  const VexaPipelineLayout* independent = pipeline->getBindings().getPipelineLayout(VexaLayoutKind::Independent);
  // Asserted because the next lines read through the pointer.
  ASSERT_NE(nullptr, independent);
  EXPECT_NE(VkPipelineLayout(VK_NULL_HANDLE), independent->getPipelineLayout());
  EXPECT_GE(independent->getSpecDataSize(), uint64_t(VexaPipelineLayout::SpecDataSize));
  // Independent layouts do not replace the complete one: a state still gets its pipeline.
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(triangleState()).handle);
}

}  // namespace
}  // namespace vexa
