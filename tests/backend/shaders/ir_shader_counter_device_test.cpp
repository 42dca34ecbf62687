// The generated UAV counter functions on lavapipe with the validation layer
// on: a lowered compute shader through the device's built-in compute
// pipeline path, its counters reached by buffer address.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "backend/shaders/ir_shader.h"
#include "backend/submit/command_list.h"
#include "ir_counter_fixture.h"
#include "ir_shader_support.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

// Owns a device with validation enabled and the buffers its tests allocate. The shader reaches
// those buffers by raw address and no descriptor refers to them, so m_buffers holds a reference to
// each until TearDown.
class IrShaderCounterDevice : public testing::Test {
protected:
  // The variable is set in the constructor because SetUp creates the device, and validation has to
  // be requested before that.
  IrShaderCounterDevice() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test";
    m_device = test::createSpiedDevice(false);
  }

  void TearDown() override {
    // Buffers are released before the device that created them, and the spy after the device. The
    // log is read last so that messages raised during destruction count too.
    m_buffers.clear();
    m_device.device = nullptr;
    m_device.spy.reset();
    EXPECT_FALSE(m_log.contains("err:   ")) << m_log.text();
  }

  VexaDevice& device() { return *m_device.device; }

  Rc<VexaBuffer> hostBuffer(const std::array<uint32_t, 2>& words) {
    VexaBufferCreateInfo info;
    info.size = sizeof(words);
    // The device-address usage is what permits gpuAddress to be handed to the shader.
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    info.stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    Rc<VexaBuffer> buffer =
        device().createBuffer(info, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // The memory is host coherent, so neither this write nor the later reads need an explicit
    // flush or invalidate.
    std::memcpy(buffer->mapAddress(), words.data(), sizeof(words));
    m_buffers.push_back(buffer);
    return buffer;
  }

  // Copies the words out, so a result is meaningful only after dispatch has returned and the GPU
  // has finished.
  static std::array<uint32_t, 2> contents(const Rc<VexaBuffer>& buffer) {
    std::array<uint32_t, 2> words;
    std::memcpy(words.data(), buffer->mapAddress(), sizeof(words));
    return words;
  }

  // One dispatch with the shader's push data: 32 bytes of nothing shared,
  // then the result address and the two counter addresses.
  void dispatch(VkPipeline pipeline, const VexaPipelineLayout* layout, const std::array<VkDeviceAddress, 3>& addresses) {
    // Three eight-byte addresses placed at offset 32 end at byte 56, the same push-constant size
    // the test gives the pipeline layout. The first 32 bytes stay zero.
    std::array<uint8_t, 56> push = {};
    std::memcpy(push.data() + 32, addresses.data(), sizeof(addresses));

    const VexaDeviceFunctions& vk = *device().vkd();
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(1);
    const VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vk.vkCmdPushConstants(cmd, layout->getPipelineLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, uint32_t(push.size()),
                          push.data());
    vk.vkCmdDispatch(cmd, 1, 1, 1);
    // Waiting for the submission does not by itself make shader writes visible to the CPU; this
    // barrier to the host stage does.
    VkMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                            nullptr, 0, nullptr);
    list->finalizeSubmission();

    VexaSubmitStatus status;
    // The status lives on this stack frame, so the function must not return before the wait on it
    // has ended.
    status.result = VK_NOT_READY;
    device().submitCommandList(list, nullptr, 0, &status);
    EXPECT_EQ(VK_SUCCESS, device().waitForSubmission(&status));
    // Once the device is idle, the caller may read the buffers, dispatch again or destroy the
    // pipeline.
    device().waitForIdle();
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
  test::SpiedDevice m_device;
  std::vector<Rc<VexaBuffer>> m_buffers;
};

TEST_F(IrShaderCounterDevice, IncrementAnswersTheOldValueDecrementTheNewOne) {
  Rc<VexaIrShader> shader = new VexaIrShader({}, new test::TextConverter("cs_counters", test::CounterResultShader));
  // The words are kept in a named vector because pipeline creation takes a raw pointer to them,
  // with the size in bytes.
  const std::vector<uint32_t> code = shader->getCode(nullptr, nullptr).words();
  const VexaPipelineLayout* layout = device().createBuiltInPipelineLayout(0, VK_SHADER_STAGE_COMPUTE_BIT, 56, 0, nullptr);
  ASSERT_NE(nullptr, layout);
  const VkPipeline pipeline =
      device().createBuiltInComputePipeline(layout, {uint32_t(code.size() * sizeof(uint32_t)), code.data(), nullptr}, 0);

  Rc<VexaBuffer> first = hostBuffer({5, 0});
  Rc<VexaBuffer> second = hostBuffer({9, 0});
  // The filler differs from every expected answer, so a result word the shader failed to write
  // would be noticed.
  Rc<VexaBuffer> results = hostBuffer({0xdead, 0xdead});
  dispatch(pipeline, layout, {results->gpuAddress(), first->gpuAddress(), second->gpuAddress()});
  // The first counter goes from 5 to 6 and answers 5, the old value; the second goes from 9 to 8
  // and answers 8, the new one.
  EXPECT_EQ((std::array<uint32_t, 2>{5, 8}), contents(results));
  EXPECT_EQ(6u, contents(first)[0]);
  EXPECT_EQ(8u, contents(second)[0]);

  // Without counter memory both answer 0 and nothing is touched.
  dispatch(pipeline, layout, {results->gpuAddress(), 0, 0});
  // The buffer still held 5 and 8 from the first dispatch, so the zeros prove that the shader
  // wrote them.
  EXPECT_EQ((std::array<uint32_t, 2>{0, 0}), contents(results));
  EXPECT_EQ(6u, contents(first)[0]);
  EXPECT_EQ(8u, contents(second)[0]);

  const VexaDeviceFunctions& vk = *device().vkd();
  // The test destroys this raw handle itself, which is allowed because both dispatches waited for
  // the device to go idle.
  vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
}

}  // namespace
}  // namespace vexa
