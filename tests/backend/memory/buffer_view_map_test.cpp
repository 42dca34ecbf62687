/*
 * Tests how the buffer view map picks a descriptor type, writes the record and caches it, under
 * two descriptor models. With descriptor buffers the records come from the driver through
 * vkGetDescriptorEXT; with the descriptor heap the writes land in a log that the tests can read
 * and make fail. TypeCases supplies the keys for all three tests.
 */
#include <gtest/gtest.h>

#include <array>

#include "backend/memory/buffer_view_map.h"
#include "descriptor_fixture.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::DescriptorFixture;

class BufferViewMapTest : public DescriptorFixture {
protected:
  void SetUp() override {
    DescriptorFixture::SetUp();
    m_buffer = makeBuffer(65536,
                          VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
                              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  }

  void TearDown() override {
    // Released before the base tears down what the buffer was made from.
    m_buffer = nullptr;
    DescriptorFixture::TearDown();
  }

  static VexaBufferViewKey key(VkFormat format, VkBufferUsageFlags usage, VkDeviceSize offset, VkDeviceSize size) {
    VexaBufferViewKey result;
    result.format = format;
    result.usage = usage;
    result.offset = offset;
    result.size = size;
    return result;
  }

  Rc<VexaBuffer> m_buffer;
};

struct TypeCase {
  VkFormat format;
  VkBufferUsageFlags usage;
  VkDescriptorType type;
};

// Usage 0x8 alone is a storage texel buffer; any other usage of a typed
// view, 0xc included, a uniform texel buffer; a raw range a storage buffer.
constexpr TypeCase TypeCases[] = {
    {VK_FORMAT_R32_UINT, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER},
    {VK_FORMAT_R32_UINT, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER},
    {VK_FORMAT_R32_UINT, 0xc, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER},
    {VK_FORMAT_UNDEFINED, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
};

TEST_F(BufferViewMapTest, BufferModelWritesTheDescriptorOfTheKeysType) {
  // With both extensions present the descriptor-buffer model is not the one in use, hence the
  // second condition.
  if (!allocator().device().extensions.descriptorBuffer || allocator().device().extensions.descriptorHeap)
    GTEST_SKIP() << "the driver did not take the descriptor-buffer model";
  spy().wrap<&F::vkGetDescriptorEXT>();
  for (const TypeCase& c : TypeCases) {
    SCOPED_TRACE(c.type);
    VexaBufferViewMap map(allocator().device(), m_buffer->handle(), m_buffer->gpuAddress());
    const VexaDescriptor* record = map.getView(key(c.format, c.usage, 256, 1024), m_buffer->bufferOffset());
    const VkDescriptorGetInfoEXT info = spy().lastInfo<&F::vkGetDescriptorEXT>().at(0);
    EXPECT_EQ(c.type, info.type);
    EXPECT_EQ(VkBufferView(VK_NULL_HANDLE), record->bufferView);
    // Comparing with a zeroed value shows that something was written; the bytes themselves depend
    // on the driver.
    EXPECT_NE(decltype(record->raw){}, record->raw);
    if (c.format == VK_FORMAT_UNDEFINED) {
      EXPECT_EQ(m_buffer->bufferOffset() + 256, record->buffer.offset);
    }
  }
}

TEST_F(BufferViewMapTest, HeapModelDescribesTheAddressRange) {
  const VexaMemoryDeviceInfo info = heapModelInfo();
  VexaBufferViewMap map(info, m_buffer->handle(), m_buffer->gpuAddress());
  for (const TypeCase& c : TypeCases) {
    SCOPED_TRACE(c.type);
    heapWrites().calls.clear();
    // The high words differ only: same hash, distinct entries.
    const VkDeviceSize high = VkDeviceSize(c.usage) << 32;
    const VexaDescriptor* record = map.getView(key(c.format, c.usage, 512, 64 + high), 0);
    ASSERT_EQ(1u, heapWrites().calls.size());
    const test::HeapWriteLog::Write& w = heapWrites().calls[0].at(0);
    EXPECT_EQ(c.type, w.type);
    EXPECT_EQ(m_buffer->gpuAddress() + 512, w.address);
    EXPECT_EQ(64 + high, w.size);
    EXPECT_EQ(c.format, w.format);
    EXPECT_EQ(256u, w.destinationSize);
    // The logged write marks the record with 0xa0 plus the type, 0xa7 for a storage buffer, which
    // shows that its bytes reached this record.
    EXPECT_EQ(0xa0 + c.type, record->raw[0]);
    EXPECT_EQ(VkBufferView(VK_NULL_HANDLE), record->bufferView);
    // For the same key the same pointer comes back, and the log still holds one write.
    EXPECT_EQ(record, map.getView(key(c.format, c.usage, 512, 64 + high), 0));
    EXPECT_EQ(1u, heapWrites().calls.size());
  }
}

TEST_F(BufferViewMapTest, FailedHeapWriteThrowsAndLeavesNoRecord) {
  const VexaMemoryDeviceInfo info = heapModelInfo();
  VexaBufferViewMap map(info, m_buffer->handle(), m_buffer->gpuAddress());
  heapWrites().result = VK_ERROR_OUT_OF_HOST_MEMORY;
  // One typed and one raw key, as each kind has its own message. VK_FORMAT_UNDEFINED is 0, so the
  // format alone selects the expected text.
  for (const TypeCase& c : {TypeCases[0], TypeCases[3]}) {
    try {
      map.getView(key(c.format, c.usage, 0, 64), 0);
      ADD_FAILURE() << "no error";
    } catch (const VexaError& e) {
      EXPECT_EQ(std::string(c.format ? "Failed to write Vulkan buffer view descriptor: "
                                     : "Failed to write Vulkan buffer descriptor: ") +
                    "VK_ERROR_OUT_OF_HOST_MEMORY",
                e.message());
    }
  }
  heapWrites().result = VK_SUCCESS;
  // This is the raw key that just failed, 0x20 being the storage buffer usage. A record left
  // behind by the failure would come back here without a write; a new write gives 0xa0 + 7
  // instead.
  EXPECT_EQ(0xa0 + VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, map.getView(key(VK_FORMAT_UNDEFINED, 0x20, 0, 64), 0)->raw[0]);
}

}  // namespace
}  // namespace vexa
