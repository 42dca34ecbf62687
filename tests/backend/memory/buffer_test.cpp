/*
 * Exercises buffers on a Vulkan driver: their debug names, when their storage may be replaced, the
 * views they cache, and what happens when memory runs out. A buffer keeps its identity while its
 * storage changes, so views look up their descriptor records again after assignStorage. The spy on
 * the Vulkan calls captures names, counts calls and makes allocations fail.
 */
#include "backend/memory/buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "backend/memory/resource_fixture.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

constexpr VkMemoryPropertyFlags DeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

class BufferTest : public LavapipeResourceFixture {
protected:
  // Captures the names given to Vulkan objects.
  void watchNames() {
    // Vulkan lends pObjectName for the call only, so the string is copied. Names given before
    // watchNames runs are not seen.
    spy().onCall<&F::vkSetDebugUtilsObjectNameEXT>(
        [this](VkDevice, const VkDebugUtilsObjectNameInfoEXT* info) { m_names.push_back(info->pObjectName); });
  }

  std::vector<std::string> m_names;
};

class BufferWithoutNamingTest : public BufferTest {
protected:
  // Set in the constructor so that it holds before SetUp runs.
  BufferWithoutNamingTest() { m_naming = false; }
};

TEST_F(BufferTest, NamesAreTheGivenNameOrBufferWithTheCookie) {
  watchNames();
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {{"Staging", "Staging"}, {"", "Buffer"}, {nullptr, "Buffer"}};
  for (const Case& c : cases) {
    // Vulkan only hears the name of a Vulkan buffer the storage owns, not
    // of a range of a chunk's shared buffer.
    Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, DeviceLocal, c.name);
    const std::string expected = str::format(c.expected, " (", buffer->cookie(), ")");
    EXPECT_EQ(expected, buffer->getDebugName());
    const bool owns = buffer->storage()->flags() & VexaResourceAllocation::OwnsBuffer;
    if (owns) {
      ASSERT_FALSE(m_names.empty());
      EXPECT_EQ(expected, m_names.back());
    }
  }

  Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, DeviceLocal, "Old");
  buffer->setDebugName("New");
  EXPECT_EQ(str::format("New (", buffer->cookie(), ")"), buffer->getDebugName());
}

TEST_F(BufferWithoutNamingTest, NoNameIsEverApplied) {
  Rc<VexaBuffer> buffer = makeBuffer(64 << 20, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, DeviceLocal, "Staging");
  buffer->setDebugName("Later");
  buffer->applyDebugName();
  // Zero calls over creation, renaming and an explicit apply: with naming off each of these paths
  // has to hold back, and the name reads as an empty string, not null.
  EXPECT_EQ(0u, spy().calls<&F::vkSetDebugUtilsObjectNameEXT>());
  EXPECT_STREQ("", buffer->getDebugName());
}

TEST_F(BufferTest, MappedAndImportedBuffersNeverMove) {
  // local is declared first and so released last, after imported, which uses its VkBuffer.
  Rc<VexaBuffer> local = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, DeviceLocal);
  Rc<VexaBuffer> mapped = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, HostVisible);
  VexaBufferImportInfo import;
  import.buffer = local->handle();
  import.offset = local->bufferOffset();
  VexaBufferCreateInfo info = local->info();
  info.usage &= ~VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
  Rc<VexaBuffer> imported = device().importBuffer(info, import, DeviceLocal);

  EXPECT_TRUE(local->isRelocatable());
  EXPECT_NE(nullptr, mapped->mapAddress());
  EXPECT_FALSE(mapped->isRelocatable());
  // A null result is how a move is refused, so it has to be checked for before assignStorage.
  // Moving a mapped buffer would leave the address from mapAddress pointing at the old memory.
  EXPECT_EQ(nullptr, mapped->allocateRelocationStorage(0));
  EXPECT_TRUE(imported->isImported());
  EXPECT_EQ(local->handle(), imported->handle());
  EXPECT_EQ(nullptr, imported->allocateRelocationStorage(0));
}

TEST_F(BufferTest, ViewsAreCachedAndFetchTheirRecordsAgainAfterNewStorage) {
  Rc<VexaBuffer> buffer = makeBuffer(
      65536, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, DeviceLocal);
  VexaBufferViewKey key;
  key.format = VK_FORMAT_R8G8B8A8_UNORM;
  key.usage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
  key.offset = 256;
  key.size = 1024;

  const uint64_t before = buffer->useCounter();
  Rc<VexaBufferView> view = buffer->getOrCreateView(key);
  Rc<VexaBufferView> again = buffer->getOrCreateView(key);
  EXPECT_EQ(view, again);
  // Each Rc to a view counts as a use of the buffer, even though both point to the same view: two
  // Rcs, so the counter rises by 2.
  EXPECT_EQ(before + 2, buffer->useCounter());

  const VexaDescriptor* typed = view->typedView();
  ASSERT_NE(nullptr, typed);
  EXPECT_NE(VkBufferView(VK_NULL_HANDLE), typed->bufferView);
  const VexaDescriptor* raw = view->rawView();
  ASSERT_NE(nullptr, raw);
  EXPECT_EQ(buffer->handle(), raw->buffer.buffer);
  // key.offset is relative to the buffer; the record adds the buffer's own place within its
  // VkBuffer.
  EXPECT_EQ(buffer->bufferOffset() + 256, raw->buffer.offset);
  EXPECT_EQ(1024u, raw->buffer.range);

  // The old storage (and its records) goes once the returned Rc drops.
  const uint32_t version = buffer->version();
  buffer->assignStorage(buffer->allocateRelocationStorage(0));
  EXPECT_EQ(version + 1, buffer->version());
  // typed and raw must not be read any more, as their records went with the old storage. The view
  // itself stays valid and finds records for the new handle and offset.
  EXPECT_EQ(buffer->handle(), view->rawView()->buffer.buffer);
  EXPECT_EQ(buffer->bufferOffset() + 256, view->rawView()->buffer.offset);
  EXPECT_NE(nullptr, view->typedView());
}

TEST_F(BufferTest, ARawKeyWithoutStorageUsageHasNoRecords) {
  Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, DeviceLocal);
  VexaBufferViewKey key;
  key.size = 256;
  Rc<VexaBufferView> view = buffer->getOrCreateView(key);
  // The view is still created and only its records are null, so they have to be checked before
  // use.
  EXPECT_EQ(nullptr, view->typedView());
  EXPECT_EQ(nullptr, view->rawView());
}

TEST_F(BufferTest, RunningOutOfMemoryFailsTheCreationNamingTheBuffer) {
  spy().fail<&F::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  try {
    makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, DeviceLocal, "Vertices");
    FAIL() << "created a buffer without memory";
  } catch (const VexaError& e) {
    // The text searched for ends at the bracket, since the cookie after it is not known here.
    EXPECT_NE(std::string::npos, e.message().find("VexaBuffer: Failed to allocate memory for Vertices (")) << e.message();
  }
  spy().clearFailure<&F::vkAllocateMemory>();
  // The allocator's own report of the failed request is expected.
  EXPECT_TRUE(m_log.contains("err:   "));
  // A new watch drops the expected error, so that a later look at m_log does not find it.
  m_log = test::LogWatch();
}

}  // namespace
}  // namespace vexa
