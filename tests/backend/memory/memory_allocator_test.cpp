#include "backend/memory/memory_allocator.h"

#include <gtest/gtest.h>

#include <vector>

#include "memory_fixture.h"
#include "support/log_watch.h"
#include "util/error.h"
#include "vulkan/vulkan_handle.h"

namespace vexa {
namespace {

using test::AllocatorFixture;
using test::DeviceLocal;
using test::GiB;
using test::HostCached;
using test::HostCoherent;
using test::HostVisible;
using test::LogWatch;
using test::MiB;

// --- Chunk sizes by heap size.

struct ChunkSizeCase {
  VkDeviceSize heapSize;
  VkDeviceSize unmapped;
  VkDeviceSize mapped;
};

class ChunkSizeTest : public AllocatorFixture, public testing::WithParamInterface<ChunkSizeCase> {};

TEST_P(ChunkSizeTest, LargestPowerOfTwoOfWhichTheHeapHoldsSeven) {
  const ChunkSizeCase& c = GetParam();
  setMemory({{c.heapSize, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}},
            {{DeviceLocal, 0}, {HostVisible | HostCoherent, 0}, {HostVisible | HostCoherent | HostCached, 0}});
  VexaMemoryAllocator& a = allocator();
  for (uint32_t t = 0; t < 3; t++) {
    EXPECT_EQ(c.unmapped, a.memoryType(t).pools[VexaMemoryType::UnmappedPool].maxChunkSize) << "type " << t;
    EXPECT_EQ(c.mapped, a.memoryType(t).pools[VexaMemoryType::MappedPool].maxChunkSize) << "type " << t;
  }
  // Only write-combined system memory starts its mapped chunks at full size.
  EXPECT_EQ(4 * MiB, a.memoryType(0).pools[VexaMemoryType::MappedPool].nextChunkSize);
  EXPECT_EQ(c.mapped, a.memoryType(1).pools[VexaMemoryType::MappedPool].nextChunkSize);
  EXPECT_EQ(4 * MiB, a.memoryType(2).pools[VexaMemoryType::MappedPool].nextChunkSize);
}

INSTANTIATE_TEST_SUITE_P(Heaps, ChunkSizeTest,
                         testing::Values(ChunkSizeCase{16 * MiB, 4 * MiB, 4 * MiB},
                                         ChunkSizeCase{64 * MiB, 8 * MiB, 8 * MiB},
                                         ChunkSizeCase{256 * MiB, 32 * MiB, 16 * MiB},
                                         ChunkSizeCase{GiB, 128 * MiB, 16 * MiB},
                                         ChunkSizeCase{1792 * MiB - 1, 128 * MiB, 16 * MiB},
                                         ChunkSizeCase{1792 * MiB, 256 * MiB, 16 * MiB}));

// --- Memory-type masks by property flags.

struct TypeMaskCase {
  bool zeroMappedMemory;
  bool tiler;
  // Entries 0, 1, 2, 3, 6, 7 and 14.
  std::vector<uint32_t> entries;
};

class TypeMaskTest : public AllocatorFixture, public testing::WithParamInterface<TypeMaskCase> {};

TEST_P(TypeMaskTest, PrefersSystemMemoryUnlessDeviceLocalIsAsked) {
  const TypeMaskCase& c = GetParam();
  setMemory({{8 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {16 * GiB, 0}},
            {{DeviceLocal, 0},
             {HostVisible | HostCoherent, 1},
             {HostVisible | HostCoherent | HostCached, 1},
             {DeviceLocal | HostVisible | HostCoherent, 0}});
  m_options.zeroMappedMemory = c.zeroMappedMemory;
  VexaMemoryAllocator& a = makeAllocator(0, c.tiler ? VexaMemoryDeviceInfo::TilerHint : 0);
  const uint32_t rows[] = {0, 1, 2, 3, 6, 7, 14};
  for (size_t i = 0; i < std::size(rows); i++)
    EXPECT_EQ(c.entries[i], a.memoryTypesByPropertyFlags(rows[i])) << "entry " << rows[i];
  // Flags beyond the four bits that no type has fall back to the low four.
  EXPECT_EQ(a.memoryTypesByPropertyFlags(1), a.getMemoryTypesForProperties(DeviceLocal | 0x100));
}

INSTANTIATE_TEST_SUITE_P(Devices, TypeMaskTest,
                         testing::Values(TypeMaskCase{false, false, {0x6, 0x9, 0x6, 0x8, 0x6, 0x8, 0x4}},
                                         TypeMaskCase{true, false, {0x6, 0x9, 0x6, 0x8, 0x6, 0x6, 0x4}},
                                         TypeMaskCase{false, true, {0x6, 0x9, 0x6, 0x8, 0x4, 0x4, 0x4}}));

// --- Where requests land. The default fake: type 0 device-local and type 2
// device-local mapped on an 8 GiB heap, type 1 system memory on 16 GiB.

TEST_F(AllocatorFixture, SmallRequestsShareBlocksLargerOnesTakePages) {
  VexaMemoryAllocator& a = allocator();
  struct Case {
    VkDeviceSize size;
    VkDeviceSize spacing;
  } cases[] = {{32768, 32768}, {32769, 65536}};
  for (const Case& c : cases) {
    Rc<VexaResourceAllocation> first = a.allocateMemory(requirements(c.size), request(DeviceLocal));
    Rc<VexaResourceAllocation> second = a.allocateMemory(requirements(c.size), request(DeviceLocal));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(c.spacing, second->bindOffset() - first->bindOffset()) << c.size;
  }
  EXPECT_EQ(1u, spy().calls<&F::vkAllocateMemory>());
}

TEST_F(AllocatorFixture, ChunkOrDedicatedMemoryBySize) {
  VexaMemoryAllocator& a = allocator();
  // 65 MiB unmapped wants 260 MiB: more than a chunk may be, so it gets
  // memory of its own, of its own size.
  Rc<VexaResourceAllocation> large = a.allocateMemory(requirements(65 * MiB), request(DeviceLocal));
  ASSERT_TRUE(large);
  EXPECT_EQ(VexaResourceAllocation::DedicatedAddress, large->address());
  EXPECT_EQ(0u, large->bindOffset());
  EXPECT_TRUE(large->flags() & VexaResourceAllocation::OwnsMemory);
  EXPECT_EQ(65 * MiB, lastAllocationSize());

  Rc<VexaResourceAllocation> chunked = a.allocateMemory(requirements(64 * MiB), request(DeviceLocal));
  ASSERT_TRUE(chunked);
  EXPECT_EQ(256 * MiB, lastAllocationSize());
  EXPECT_FALSE(chunked->flags() & VexaResourceAllocation::OwnsMemory);
  EXPECT_NE(VK_NULL_HANDLE, chunked->buffer());

  // Mapped device-local memory may get chunks of up to three requests.
  Rc<VexaResourceAllocation> mapped = a.allocateMemory(requirements(8 * MiB), request(DeviceLocal | HostVisible));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(2u, mapped->memoryType()->index);
  EXPECT_EQ(32 * MiB, lastAllocationSize());
  EXPECT_NE(nullptr, mapped->mapAddress());
  EXPECT_EQ(3u, spy().calls<&F::vkAllocateMemory>());

  EXPECT_EQ((65 + 256 + 32) * MiB, a.getHeapStats(0).memoryAllocated);
  EXPECT_EQ((65 + 64 + 8) * MiB, a.getHeapStats(0).memoryUsed);
}

TEST_F(AllocatorFixture, NamesMemoryAndGlobalBuffersWhenCapturing) {
  VexaMemoryAllocator& a = makeAllocator(uint32_t(VexaDebugFlag::Capture));
  Rc<VexaResourceAllocation> allocation = a.allocateMemory(requirements(4096), request(DeviceLocal));
  ASSERT_TRUE(allocation);
  auto name = [&](VkObjectType type, auto handle) {
    return m_driver.objectNames[{type, handleValue(handle)}];
  };
  EXPECT_EQ("Video memory (1)", name(VK_OBJECT_TYPE_DEVICE_MEMORY, allocation->memory()));
  EXPECT_EQ("Global buffer (1)", name(VK_OBJECT_TYPE_BUFFER, allocation->buffer()));
}

TEST_F(AllocatorFixture, ThousandSmallBuffersShareOneChunkAndOneBuffer) {
  VexaMemoryAllocator& a = allocator();
  std::vector<Rc<VexaResourceAllocation>> buffers;
  for (uint32_t i = 0; i < 1000; i++) {
    buffers.push_back(a.createBufferResource(bufferInfo(100, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT),
                                             request(HostVisible | HostCoherent)));
    ASSERT_TRUE(buffers.back());
    EXPECT_EQ(0u, buffers.back()->bufferOffset() % 256);
    EXPECT_EQ(buffers[0]->buffer(), buffers.back()->buffer());
  }
  EXPECT_EQ(1u, spy().calls<&F::vkAllocateMemory>());
  EXPECT_EQ(1u, spy().calls<&F::vkCreateBuffer>());
  // Objects come from one block, handed out from its top down.
  EXPECT_EQ(buffers[0].ptr() - 1, buffers[1].ptr());
}

// --- Failures.

TEST_F(AllocatorFixture, FailedMapGivesTheMemoryBackAndThrows) {
  VexaMemoryAllocator& a = allocator();
  spy().fail<&F::vkMapMemory>(VK_ERROR_MEMORY_MAP_FAILED);
  try {
    a.allocateMemory(requirements(4096), request(HostVisible | HostCoherent));
    FAIL() << "no exception";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed to map Vulkan memory: VK_ERROR_MEMORY_MAP_FAILED\n  size: 16777216 bytes", e.message());
  }
  EXPECT_EQ(0u, m_driver.liveMemories());
  EXPECT_EQ(0u, m_driver.liveBuffers());
  EXPECT_EQ(0u, a.memoryType(1).memoryAllocated);

  // The lock was released: the next request goes through.
  spy().clearFailure<&F::vkMapMemory>();
  EXPECT_TRUE(a.allocateMemory(requirements(4096), request(HostVisible | HostCoherent)));
}

TEST_F(AllocatorFixture, RefusedRequestsWithoutModesAreReported) {
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  m_driver.bufferMemoryTypes = [](const VkBufferCreateInfo& info) { return info.flags ? 0x5u : 0x7u; };
  VexaMemoryAllocator& a = allocator();
  spy().fail<&F::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY);

  const VkBufferCreateInfo info = bufferInfo(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, VK_BUFFER_CREATE_PROTECTED_BIT);
  EXPECT_FALSE(a.createBufferResource(info, request(DeviceLocal, VexaAllocationModes::NoAllocation)));
  EXPECT_FALSE(log.contains("Memory allocation failed"));

  EXPECT_FALSE(a.createBufferResource(info, request(DeviceLocal)));
  EXPECT_TRUE(log.contains("err:   VexaMemoryAllocator: Memory allocation failed\n")) << log.text();
  EXPECT_TRUE(log.contains("  Size:      4096\n"));
  EXPECT_TRUE(log.contains("  Alignment: 256\n"));
  EXPECT_TRUE(log.contains("  Mem types: 0,2\n"));
  EXPECT_TRUE(log.contains("Heap  Size (MiB)  Allocated   Used        Reserved    Budget\n"));
  EXPECT_TRUE(log.contains(" 0:     8192           0           0       n/a         n/a\n")) << log.text();
  // Both requests destroyed the buffer they made.
  EXPECT_EQ(0u, m_driver.liveBuffers());
}

TEST_F(AllocatorFixture, SparseAndSharedStorageIsRefusedBeforeAnyVulkanObject) {
  LogWatch log;
  VexaMemoryAllocator& a = allocator();
  VexaAllocationInfo shared = request(DeviceLocal);
  shared.exportHandleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
  VkImageCreateInfo sparseImage = imageInfo(64, 64, VK_IMAGE_TILING_OPTIMAL);
  sparseImage.flags = VK_IMAGE_CREATE_SPARSE_BINDING_BIT;

  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { a.createBufferResource(bufferInfo(4096, 0, VK_BUFFER_CREATE_SPARSE_BINDING_BIT), request(0)); },
       "VexaMemoryAllocator::createBufferResource: Sparse resources are not supported"},
      {[&] { a.createBufferResource(bufferInfo(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), shared); },
       "VexaMemoryAllocator::createBufferResource: Shared resources are not supported"},
      {[&] { a.createImageResource(sparseImage, request(DeviceLocal)); },
       "VexaMemoryAllocator::createImageResource: Sparse resources are not supported"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception: " << c.message;
    } catch (const VexaError& e) {
      EXPECT_EQ(c.message, e.message());
    }
    if (log.available()) {
      EXPECT_TRUE(log.contains(std::string("err:   ") + c.message)) << c.message;
    }
  }
  EXPECT_EQ(0u, spy().calls<&F::vkCreateBuffer>());
  EXPECT_EQ(0u, spy().calls<&F::vkCreateImage>());
  EXPECT_EQ(0u, spy().calls<&F::vkAllocateMemory>());
}

// --- Allocation objects, imported storage, sparse pages and the registry.

TEST_F(AllocatorFixture, ObjectsComeFromBlocksOf1023) {
  VexaMemoryAllocator& a = allocator();
  std::vector<Rc<VexaResourceAllocation>> held;
  for (uint32_t i = 0; i < 1024; i++)
    held.push_back(a.createImportedImageAllocation(i, VK_NULL_HANDLE));
  EXPECT_EQ(held[0].ptr() - 1022, held[1022].ptr());
  EXPECT_NE(held[1022].ptr() - 1, held[1023].ptr());
  // A released object is the next one handed out.
  VexaResourceAllocation* released = held[500].ptr();
  held[500] = nullptr;
  EXPECT_EQ(released, a.createImportedImageAllocation(9, VK_NULL_HANDLE).ptr());
}

TEST_F(AllocatorFixture, ImportedStorageOnlyDescribesWhatItWasGiven) {
  VexaMemoryAllocator& a = allocator();
  VexaBufferImportInfo import;
  import.buffer = handleFromValue<VkBuffer>(0x20000000001);
  import.offset = 512;
  Rc<VexaResourceAllocation> buffer = a.createImportedBufferAllocation(
      bufferInfo(4096, VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT), import, 42);
  EXPECT_EQ(uint32_t(VexaResourceAllocation::Imported), buffer->flags());
  EXPECT_EQ(42u, buffer->resourceCookie());
  EXPECT_EQ(4096u, buffer->size());
  EXPECT_EQ(import.buffer, buffer->buffer());
  EXPECT_EQ((uint64_t(1) << 32) + 512, buffer->bufferAddress());
  EXPECT_EQ(VK_NULL_HANDLE, buffer->memory());
  EXPECT_EQ(nullptr, buffer->memoryType());
  buffer = nullptr;
  // Nothing it was given is destroyed.
  EXPECT_EQ(0u, spy().calls<&F::vkDestroyBuffer>());
}

TEST_F(AllocatorFixture, SparsePagesNeedTheSparseFeature) {
  VexaMemoryAllocator& a = allocator();
  EXPECT_EQ(0u, a.sparseMemoryTypes());
  EXPECT_FALSE(a.createSparsePage());

  offerSparseResidency();
  m_allocator.reset();
  m_spy.reset();
  m_setup = VexaDeviceSetup();
  m_instance = nullptr;
  VexaMemoryAllocator& sparse = allocator();
  EXPECT_EQ(0x7u, sparse.sparseMemoryTypes());
  Rc<VexaResourceAllocation> page = sparse.createSparsePage();
  ASSERT_TRUE(page);
  EXPECT_EQ(65536u, page->size());
  EXPECT_EQ(0u, page->memoryType()->index);
}

TEST_F(AllocatorFixture, RegistryKeepsOneEntryPerCookie) {
  VexaMemoryAllocator& a = allocator();
  auto* first = reinterpret_cast<VexaPagedResource*>(uintptr_t(0x1000));
  auto* second = reinterpret_cast<VexaPagedResource*>(uintptr_t(0x2000));
  a.registerResource(7, first);
  a.registerResource(7, second);
  EXPECT_EQ(first, a.lookupResource(7));
  a.unregisterResource(8);
  a.unregisterResource(7);
  EXPECT_EQ(nullptr, a.lookupResource(7));
}

}  // namespace
}  // namespace vexa
