// A draw that writes a storage image and a storage buffer, then a copy of
// each and a draw that reads both: what the first draw's shader wrote must
// be made visible to the copies and the second draw, by a barrier from the
// fragment shader's writes before the copies. The layer's synchronization
// checks, on in their own run, must find nothing either.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "context_bind_fixture.h"
#include "context_draw_address_write_frag.h"
#include "context_draw_storage_read_frag.h"
#include "context_draw_storage_write_frag.h"

namespace vexa {
namespace {

constexpr uint32_t ImageSlot = 6;
constexpr uint32_t BufferSlot = 7;
constexpr uint32_t AddressOffset = 32;

struct DrawHazardCase {
  const char* name;
  bool descriptorBuffer;
  // The pass has a depth attachment, so only resources a hazard check has
  // seen are registered; without one the pass tracks every access.
  bool depth;
  // The writer reaches the buffer through its address in push data.
  bool address;
  // Pipelines linked from libraries: the first draws bind base pipelines,
  // with layouts of independent sets.
  bool libraries = false;
};

class ContextDrawHazardTest : public test::ContextBindTest, public testing::WithParamInterface<DrawHazardCase> {
protected:
  static constexpr VkDeviceSize WordBytes = Size * Size * 4;

  ContextDrawHazardTest() {
    const DrawHazardCase& c = GetParam();
    m_options = c.descriptorBuffer ? "vexa.enableDescriptorHeap=False"
                                   : "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False";
    if (!c.libraries)
      m_options += ";vexa.enableGraphicsPipelineLibrary=False";
  }

  void SetUp() override {
    ContextBindTest::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_EQ(GetParam().descriptorBuffer ? VexaBindingModel::DescriptorBuffer : VexaBindingModel::Legacy,
              device().bindingModel());
    ASSERT_EQ(GetParam().libraries, device().canUseGraphicsPipelineLibrary());

    VexaImageCreateInfo imageInfo = ContextTest::imageInfo(VK_FORMAT_R32_UINT, {Size, Size, 1},
                                                           VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                               VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    imageInfo.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    imageInfo.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    imageInfo.layout = VK_IMAGE_LAYOUT_GENERAL;
    imageInfo.debugName = "Storage words";
    m_image = makeImage(imageInfo);
    context().initImage(*m_image, VK_IMAGE_LAYOUT_UNDEFINED);
    VexaImageViewKey imageKey;
    imageKey.viewType = VK_IMAGE_VIEW_TYPE_2D;
    imageKey.usage = VK_IMAGE_USAGE_STORAGE_BIT;
    imageKey.format = imageInfo.format;
    imageKey.layout = VK_IMAGE_LAYOUT_GENERAL;
    imageKey.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    imageKey.mipCount = 1;
    imageKey.layerCount = 1;
    context().bindResourceImageView(ImageSlot, m_image->getOrCreateView(imageKey));

    VexaBufferCreateInfo bufferInfo;
    bufferInfo.size = WordBytes;
    bufferInfo.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    bufferInfo.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    bufferInfo.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    bufferInfo.debugName = "Storage buffer words";
    m_buffer = device().createBuffer(bufferInfo, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VexaBufferViewKey bufferKey;
    bufferKey.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    bufferKey.size = WordBytes;
    context().bindResourceBufferView(BufferSlot, m_buffer->getOrCreateView(bufferKey));

    m_imageCopy = hostBuffer(WordBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    m_bufferCopy = hostBuffer(WordBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);

    if (GetParam().depth) {
      VexaRenderTargets targets;
      targets.color[0].view = m_targetView;
      targets.depth.view = makeTargetView(VK_FORMAT_D32_SFLOAT, {Size, Size, 1});
      context().bindRenderTargets(targets, 0);
    }
  }

  void TearDown() override {
    if (m_context)
      flush();
    m_image = nullptr;
    m_buffer = nullptr;
    m_imageCopy = nullptr;
    m_bufferCopy = nullptr;
    ContextBindTest::TearDown();
  }

  void bindFragmentShader(const uint32_t* code, size_t bytes, VkAccessFlags access, bool address) {
    VexaBindingDesc bindings[2] = {
        {.set = 0, .binding = 0, .resourceIndex = ImageSlot, .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
         .arraySize = 1, .viewType = VK_IMAGE_VIEW_TYPE_2D, .access = access},
        {.set = 0, .binding = 1, .resourceIndex = BufferSlot, .descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
         .arraySize = 1, .access = access},
    };
    VexaShaderCreateInfo info;
    if (address) {
      // Flag 4: the buffer's address goes into push data.
      bindings[1].flags = 4;
      bindings[1].pushOffset = AddressOffset;
      info.localPushData = {.stages = 0, .alignment = 8, .offset = AddressOffset, .size = 8, .dwordMask = 3};
    }
    info.bindingCount = 2;
    info.bindings = bindings;
    info.debugName = "storage fragment shader";
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT,
                         new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(bytes / 4), code)));
  }

  // One draw of the shader that fills the storage image and buffer.
  void drawWriter() {
    if (GetParam().address)
      bindFragmentShader(context_draw_address_write_frag, sizeof(context_draw_address_write_frag),
                         VK_ACCESS_SHADER_WRITE_BIT, true);
    else
      bindFragmentShader(context_draw_storage_write_frag, sizeof(context_draw_storage_write_frag),
                         VK_ACCESS_SHADER_WRITE_BIT, false);
    drawOnce();
  }

  void bindReader() {
    bindFragmentShader(context_draw_storage_read_frag, sizeof(context_draw_storage_read_frag),
                       VK_ACCESS_SHADER_READ_BIT, false);
  }

  // Between the first draw and the next command whose name begins with
  // `next`, a graphics barrier from the fragment shader's writes.
  bool barrierAfterTheWrites(const std::string& next) const {
    bool drawn = false;
    for (const test::RecordedCommand& command : m_recorder->commands()) {
      if (drawn && command.name.rfind(next, 0) == 0)
        return false;
      if (command.name == "vkCmdDraw")
        drawn = true;
      else if (drawn && command.name == "vkCmdPipelineBarrier2" && command.kind == int32_t(VexaCmdBuffer::Graphics)) {
        for (const test::RecordedBarrier& barrier : command.barriers) {
          if ((barrier.srcStages & VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT) &&
              (barrier.srcAccess & (VK_ACCESS_2_SHADER_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT)))
            return true;
        }
      }
    }
    return false;
  }

  static uint32_t imageWord(uint32_t x, uint32_t y) { return x | y << 8 | 0xff5a0000u; }
  static uint32_t bufferWord(uint32_t x, uint32_t y) { return y | x << 8 | 0x33a50000u; }

  Rc<VexaImage> m_image;
  Rc<VexaBuffer> m_buffer;
  Rc<VexaBuffer> m_imageCopy;
  Rc<VexaBuffer> m_bufferCopy;
};

TEST_P(ContextDrawHazardTest, ACopyAndADrawReadWhatADrawWrote) {
  recorder().clear();
  drawWriter();
  context().copyImageToBuffer(*m_imageCopy, 0, 0, 0, VK_FORMAT_UNDEFINED, *m_image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                              {0, 0, 0}, {Size, Size, 1});
  context().copyBuffer(*m_bufferCopy, 0, *m_buffer, 0, WordBytes);
  bindReader();
  drawOnce();
  EXPECT_TRUE(barrierAfterTheWrites("vkCmdCopy")) << recorder().summary();

  const std::vector<uint32_t> pixels = readTarget();
  std::vector<uint32_t> imageWords(Size * Size), bufferWords(Size * Size);
  std::memcpy(imageWords.data(), m_imageCopy->mapAddress(), WordBytes);
  std::memcpy(bufferWords.data(), m_bufferCopy->mapAddress(), WordBytes);
  for (uint32_t y = 0; y < Size; y++) {
    for (uint32_t x = 0; x < Size; x++) {
      const uint32_t i = y * Size + x;
      ASSERT_EQ(imageWord(x, y), imageWords[i]) << "image copy at " << x << "," << y;
      ASSERT_EQ(bufferWord(x, y), bufferWords[i]) << "buffer copy at " << x << "," << y;
      ASSERT_EQ(imageWord(x, y) ^ bufferWord(x, y), pixels[i]) << "second draw at " << x << "," << y;
    }
  }
}

// The same pass, the second draw reading what the first wrote: the
// hazard check before it finds the write registered and ends the pass.
TEST_P(ContextDrawHazardTest, ADrawReadsWhatTheDrawBeforeItWrote) {
  recorder().clear();
  drawWriter();
  bindReader();
  drawOnce();
  EXPECT_TRUE(barrierAfterTheWrites("vkCmdDraw")) << recorder().summary();

  const std::vector<uint32_t> pixels = readTarget();
  for (uint32_t y = 0; y < Size; y++) {
    for (uint32_t x = 0; x < Size; x++)
      ASSERT_EQ(imageWord(x, y) ^ bufferWord(x, y), pixels[y * Size + x]) << "second draw at " << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ContextDrawHazardTest,
    testing::Values(DrawHazardCase{"LegacyTrackedPass", false, false, false},
                    DrawHazardCase{"LegacyPassWithDepth", false, true, false},
                    DrawHazardCase{"LegacyPushDataAddress", false, false, true},
                    DrawHazardCase{"DescriptorBufferTrackedPass", true, false, false},
                    DrawHazardCase{"DescriptorBufferPushDataAddress", true, false, true},
                    DrawHazardCase{"LegacyPipelineLibraries", false, false, false, true},
                    DrawHazardCase{"DescriptorBufferPipelineLibraries", true, false, true, true}),
    [](const testing::TestParamInfo<DrawHazardCase>& info) { return std::string(info.param.name); });

// Draws that write storage under relaxed graphics synchronisation may run
// unordered: with debug labels the pass marks where, in one region that
// opens with the first such draw and closes inside the pass.
class ContextRelaxedSyncTest : public ContextDrawHazardTest {};

TEST_P(ContextRelaxedSyncTest, StorageWritingDrawsSitInOneRelaxedRegion) {
  ASSERT_TRUE(context().features().test(VexaContextFeature::DebugLabels));
  bindFragmentShader(context_draw_storage_write_frag, sizeof(context_draw_storage_write_frag),
                     VK_ACCESS_SHADER_WRITE_BIT, false);
  context().setBarrierControl(RelaxGraphicsReadWrite);
  recorder().clear();
  drawOnce();
  drawOnce();
  context().spillRenderPass();

  std::vector<std::string> order;
  for (const test::RecordedCommand& command : recorder().commands()) {
    if (command.name == "vkCmdBeginDebugUtilsLabelEXT" && command.label == "Relaxed sync 1")
      order.push_back("begin");
    else if (command.name == "vkCmdDraw" || command.name == "vkCmdBeginRendering" ||
             command.name == "vkCmdEndRendering")
      order.push_back(command.name);
    else if (command.name == "vkCmdEndDebugUtilsLabelEXT" && !order.empty() && order.back() == "vkCmdDraw")
      order.push_back("end");
  }
  EXPECT_EQ((std::vector<std::string>{"vkCmdBeginRendering", "begin", "vkCmdDraw", "vkCmdDraw", "end",
                                      "vkCmdEndRendering"}),
            order)
      << recorder().summary();
}

INSTANTIATE_TEST_SUITE_P(Legacy, ContextRelaxedSyncTest,
                         testing::Values(DrawHazardCase{"TrackedPass", false, false, false}),
                         [](const testing::TestParamInfo<DrawHazardCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
