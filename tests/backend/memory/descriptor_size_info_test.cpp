#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "backend/memory/descriptor_size_info.h"
#include "backend/memory/descriptor_size_source.h"
#include "descriptor_fixture.h"

namespace vexa {
namespace {

using test::DescriptorFixture;

class DescriptorSizeInfoTest : public DescriptorFixture {};

// Lavapipe's default model: the table with its log, every type sized and
// the set alignment at least 64.
TEST_F(DescriptorSizeInfoTest, BufferModelTableIsLoggedWithEveryType) {
  const VexaDescriptorSizeSource source = VexaDescriptorSizeSource::fromDevice(device());
  if (source.model != VexaBindingModel::DescriptorBuffer)
    GTEST_SKIP() << "the driver did not take the descriptor-buffer model";

  test::LogWatch log;
  VexaDescriptorSizeInfo sizes(source);
  EXPECT_GE(sizes.setAlignment(), 64u);
  EXPECT_EQ(std::max<uint64_t>(source.descriptorBuffer.descriptorBufferOffsetAlignment, 64), sizes.setAlignment());
  for (VkDescriptorType type : {VK_DESCRIPTOR_TYPE_SAMPLER, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
                                VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT}) {
    EXPECT_GT(sizes.size(type), 0u) << type;
    EXPECT_LE(sizes.size(type), 256u) << type;
  }

  const std::string text = log.text();
  const std::regex table(
      "info:  Descriptor sizes \\(set alignment: ([0-9]+)\\)\n"
      "info:    Sampler              : [0-9]+\n"
      "info:    Uniform buffer       : [0-9]+\n"
      "info:    Storage buffer       : [0-9]+\n"
      "info:    Uniform texel buffer : [0-9]+\n"
      "info:    Storage texel buffer : [0-9]+\n"
      "info:    Sampled image        : [0-9]+\n"
      "info:    Storage image        : [0-9]+\n"
      "info:    Input attachment     : [0-9]+\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, table)) << text;
  EXPECT_GE(std::stoull(match[1]), 64u);
  EXPECT_TRUE(log.contains("info:    Storage buffer       : " +
                           std::to_string(sizes.size(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)) + "\n"));
}

// Driver sizes and alignments the heap model reads; the stand-in table
// answers them and records the null-descriptor writes.
VkDeviceSize VKAPI_CALL heapDescriptorSize(VkPhysicalDevice, VkDescriptorType type) {
  switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER:
      return 20;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
      return 16;
    default:
      return 40;
  }
}

class HeapModelSizeTest : public DescriptorFixture {
protected:
  VexaDescriptorSizeSource heapSource() {
    VexaDescriptorSizeSource source = VexaDescriptorSizeSource::fromDevice(device());
    const Rc<VexaInstanceFunctions>& real = device().vkd()->instanceFunctions();
    m_instanceFunctions = new VexaInstanceFunctions(real->library(), false, real->instance());
    m_instanceFunctions->vkGetPhysicalDeviceDescriptorSizeEXT = &heapDescriptorSize;
    source.vkd = new VexaDeviceFunctions(m_instanceFunctions, false, device().handle());
    source.vkd->vkWriteResourceDescriptorsEXT = &test::HeapWriteLog::write;
    source.model = VexaBindingModel::DescriptorHeap;
    source.descriptorHeap.samplerDescriptorAlignment = 32;
    source.descriptorHeap.bufferDescriptorAlignment = 16;
    source.descriptorHeap.imageDescriptorAlignment = 128;
    return source;
  }

  Rc<VexaInstanceFunctions> m_instanceFunctions;
};

TEST_F(HeapModelSizeTest, SizesRoundUpToTheirAlignmentAndNullDescriptorsAreWritten) {
  test::LogWatch log;
  VexaDescriptorSizeInfo sizes(heapSource());
  EXPECT_EQ(32u, sizes.size(VK_DESCRIPTOR_TYPE_SAMPLER));
  EXPECT_EQ(32u, sizes.alignment(VK_DESCRIPTOR_TYPE_SAMPLER));
  EXPECT_EQ(16u, sizes.size(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER));
  EXPECT_EQ(128u, sizes.size(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE));
  EXPECT_EQ(128u, sizes.size(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER));
  EXPECT_EQ(128u, sizes.setAlignment());
  EXPECT_EQ(0u, sizes.size(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER));

  // One write per type 2 to 7, none with data, each over a whole record.
  ASSERT_EQ(6u, heapWrites().calls.size());
  for (const auto& call : heapWrites().calls) {
    ASSERT_EQ(1u, call.size());
    EXPECT_FALSE(call[0].hasData);
    EXPECT_EQ(256u, call[0].destinationSize);
    EXPECT_EQ(0xa0 + call[0].type, sizes.nullDescriptor(call[0].type).raw[255]);
  }
  EXPECT_EQ(0u, sizes.nullDescriptor(VK_DESCRIPTOR_TYPE_SAMPLER).raw[0]);
  EXPECT_EQ(0u, sizes.nullDescriptor(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT).raw[0]);
  EXPECT_TRUE(log.contains("info:  Descriptor sizes (set alignment: 128)\n")) << log.text();
  EXPECT_TRUE(log.contains("info:    Sampled image        : 128\n")) << log.text();
}

TEST_F(HeapModelSizeTest, SetAlignmentIsAtLeastSixtyFour) {
  VexaDescriptorSizeSource source = heapSource();
  source.descriptorHeap.imageDescriptorAlignment = 8;
  VexaDescriptorSizeInfo sizes(source);
  EXPECT_EQ(64u, sizes.setAlignment());
}

// A null descriptor the driver refused must not pass unnoticed, but one
// message tells it.
TEST_F(HeapModelSizeTest, FailedNullDescriptorWritesAreLoggedOnce) {
  test::LogWatch log;
  heapWrites().result = VK_ERROR_OUT_OF_HOST_MEMORY;
  VexaDescriptorSizeInfo sizes(heapSource());
  EXPECT_EQ(6u, heapWrites().calls.size());
  EXPECT_EQ(1u, log.count("err:   Failed to write null descriptor: VK_ERROR_OUT_OF_HOST_MEMORY\n")) << log.text();
  // The fixture fails any test that logged an error; this one had to.
  m_log = test::LogWatch();
}

}  // namespace
}  // namespace vexa
