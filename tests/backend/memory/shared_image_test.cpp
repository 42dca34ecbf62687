// Images whose memory is shared with other APIs, on the fake driver with a
// fake graphics kernel: the dedicated exported memory, its kernel-mode
// resource by global name or NT handle, the release of that resource, the
// image's sharing check, and that nothing unshared reaches either.

#include <gtest/gtest.h>

#include "backend/memory/image.h"
#include "backend/memory/resource_device_info.h"
#include "memory_fixture.h"
#include "support/fake_kernel_calls.h"
#include "support/log_watch.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::DeviceLocal;
using test::FakeKernelCalls;
using test::HostVisible;
using test::LogWatch;

// A handle of this type is a global name and no owned handle, so no test expects it in
// closedHandles().
constexpr VkExternalMemoryHandleTypeFlagBits Kmt = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_KMT_BIT;
// A handle of this type is owned by whoever asked Vulkan for it and has to be closed, which the
// tests follow through closedHandles().
constexpr VkExternalMemoryHandleTypeFlagBits Nt = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
// The first handle the fake driver hands out.
void* const FirstHandle = reinterpret_cast<void*>(uintptr_t(0x1000));

// Fixture with three observers: the spy counts Vulkan calls, m_kernel records and answers the
// kernel calls, and m_log counts the messages. A test scripts the kernel's answer first and then
// creates storage or an image, because the kernel resource is opened during creation and not on
// demand.
class SharedImageTest : public test::AllocatorFixture {
protected:
  // Set in the constructor because gtest runs SetUp, which makes the allocator, only afterwards.
  // The tests expect this value back as hDevice in each open and destroy they look at.
  SharedImageTest() { m_kernelDevice = 0x77; }

  void SetUp() override {
    makeAllocator();
    spy().wrap<&F::vkGetMemoryWin32HandleKHR>();
  }

  // Image storage exporting memory of the handle type, as a shared image asks for it.
  Rc<VexaResourceAllocation> exportedStorage(VkExternalMemoryHandleTypeFlagBits type) {
    // The same handle type goes to three places: the image's create chain, the export info for the
    // memory, and exportHandleType in the request. The chained structures are locals, which is
    // enough because they are only needed until createImageResource returns.
    VkExternalMemoryImageCreateInfo external = {};
    external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
    external.handleTypes = type;
    VkImageCreateInfo image = imageInfo(64, 64, VK_IMAGE_TILING_OPTIMAL);
    image.pNext = &external;
    VkExportMemoryAllocateInfo exportInfo = {};
    exportInfo.sType = VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
    exportInfo.handleTypes = type;
    VexaAllocationInfo info = request(DeviceLocal);
    info.exportHandleType = type;
    return allocator().createImageResource(image, info, &exportInfo);
  }

  // The function table is swapped for the spy's, so handle requests made by the image itself are
  // counted along with the allocator's. The parameter lets a test act as if the Win32 external
  // memory extension were absent.
  VexaResourceDeviceInfo resourceInfo(bool externalMemoryWin32 = true) {
    VexaResourceDeviceInfo info = VexaResourceDeviceInfo::fromSetup(setup(), m_options, 0);
    info.vkd = spy().functions();
    info.externalMemoryWin32 = externalMemoryWin32;
    return info;
  }

  // Mode 0 is unshared, 1 imports an existing handle and 2 exports a new one.
  static VexaImageCreateInfo sharedImage(uint32_t mode, VkExternalMemoryHandleTypeFlagBits type) {
    VexaImageCreateInfo info;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {64, 64, 1};
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharing.mode = mode;
    info.sharing.type = type;
    // Only an import brings a handle along; an export produces its handle later, from the memory
    // it allocated.
    if (mode == 1)
      info.sharing.handle = 0x2468;
    return info;
  }

  // Kernel calls go to the fake from before the allocator exists.
  FakeKernelCalls m_kernel;
  LogWatch m_log;
};

// Follows one global name through its whole life: Vulkan returns 0x1000 for the dedicated memory,
// the allocator passes it to OpenResource2 as hGlobalShare, and the answer 0x91 becomes
// kmtResource(). The release must then name the same 0x91, or the kernel resource would outlive
// the image.
TEST_F(SharedImageTest, AGlobalNameOpensTheResourceAndTheReleaseDestroysIt) {
  // The answer plays the kernel's part: it fills the output field and returns 0 for success. The
  // failing cases return -1 and leave the fields alone.
  m_kernel.OpenResource2.answer = [](D3DKMT_OPENRESOURCE& open) {
    open.hResource = 0x91;
    return 0;
  };
  Rc<VexaResourceAllocation> storage = exportedStorage(Kmt);
  ASSERT_TRUE(storage);
  // Dedicated although the driver neither prefers nor requires it, and exportable.
  EXPECT_TRUE(storage->flags() & VexaResourceAllocation::OwnsMemory);
  // Asserted rather than expected, since the next line indexes the list.
  ASSERT_EQ(1u, m_driver.memories.size());
  EXPECT_EQ(VkExternalMemoryHandleTypeFlags(Kmt), m_driver.memories[0].exportTypes);

  ASSERT_EQ(1u, m_kernel.OpenResource2.calls);
  const D3DKMT_OPENRESOURCE& open = m_kernel.OpenResource2.last;
  EXPECT_EQ(0x77u, open.hDevice);
  EXPECT_EQ(0x1000u, open.hGlobalShare);
  EXPECT_EQ(1u, open.NumAllocations);
  EXPECT_EQ(0x91u, storage->kmtResource());
  EXPECT_EQ(0x1000u, storage->kmtGlobalShare());
  // A global name is not closed.
  EXPECT_TRUE(m_kernel.closedHandles().empty());

  // This was the last reference, so the destructor runs here and its calls can be checked straight
  // away.
  storage = nullptr;
  ASSERT_EQ(1u, m_kernel.DestroyAllocation.calls);
  const D3DKMT_DESTROYALLOCATION& destroy = m_kernel.DestroyAllocation.last;
  EXPECT_EQ(0x77u, destroy.hDevice);
  EXPECT_EQ(0x91u, destroy.hResource);
  // A resource handle with no allocation list asks the kernel to destroy the resource along with
  // its allocations.
  EXPECT_EQ(nullptr, destroy.phAllocationList);
  EXPECT_EQ(0u, destroy.AllocationCount);
  EXPECT_EQ(0u, m_driver.liveMemories());
}

// The NT handle only serves to open the resource. It is closed once the open was tried, successful
// or not, since the storage keeps just the kernel resource; skipping the close on either path
// would leak one handle for each image.
TEST_F(SharedImageTest, AnNtHandleIsClosedWhetherTheResourceOpensOrNot) {
  m_kernel.OpenResourceFromNtHandle.answer = [](D3DKMT_OPENRESOURCEFROMNTHANDLE& open) {
    open.hResource = 0x92;
    return 0;
  };
  Rc<VexaResourceAllocation> opened = exportedStorage(Nt);
  ASSERT_TRUE(opened);
  EXPECT_EQ(0x92u, opened->kmtResource());
  // An NT handle has no global name, so there is none to report even though the open succeeded.
  EXPECT_EQ(0u, opened->kmtGlobalShare());
  EXPECT_EQ(0x77u, m_kernel.OpenResourceFromNtHandle.last.hDevice);
  EXPECT_EQ(FirstHandle, m_kernel.OpenResourceFromNtHandle.last.hNtHandle);
  EXPECT_EQ(1u, m_kernel.OpenResourceFromNtHandle.last.NumAllocations);
  EXPECT_EQ(std::vector<void*>{FirstHandle}, m_kernel.closedHandles());

  // The second round swaps in a refusing kernel while the first storage is still alive, so the
  // list of closed handles grows from one entry to two.
  m_kernel.OpenResourceFromNtHandle.answer = [](D3DKMT_OPENRESOURCEFROMNTHANDLE&) { return -1; };
  Rc<VexaResourceAllocation> refused = exportedStorage(Nt);
  ASSERT_TRUE(refused);
  EXPECT_EQ(0u, refused->kmtResource());
  // The fake driver's handles go up in steps of four, so the second export gets 0x1004.
  void* const second = reinterpret_cast<void*>(uintptr_t(0x1004));
  EXPECT_EQ((std::vector<void*>{FirstHandle, second}), m_kernel.closedHandles());
  EXPECT_EQ(1u, m_log.count("warn:  VexaMemoryAllocator::createImageResource: Failed to open shared NT handle\n"));

  // Only the opened resource has a kernel allocation to destroy.
  refused = nullptr;
  // The two are released one at a time, so that the count tells which of them made the call: still
  // 0 after the refused one, 1 after the opened one.
  EXPECT_EQ(0u, m_kernel.DestroyAllocation.calls);
  opened = nullptr;
  EXPECT_EQ(1u, m_kernel.DestroyAllocation.calls);
}

// Opening an NT handle can also return a keyed mutex and a sync object. The storage has no use for
// them, so they are destroyed during creation: the checks run while the storage is still alive,
// and it keeps its resource 0x93.
TEST_F(SharedImageTest, ABundledKeyedMutexAndSyncObjectAreDestroyed) {
  m_kernel.OpenResourceFromNtHandle.answer = [](D3DKMT_OPENRESOURCEFROMNTHANDLE& open) {
    open.hResource = 0x93;
    open.hKeyedMutex = 0x61;
    open.hSyncObject = 0x62;
    return 0;
  };
  Rc<VexaResourceAllocation> storage = exportedStorage(Nt);
  EXPECT_EQ(0x93u, storage->kmtResource());
  ASSERT_EQ(1u, m_kernel.DestroyKeyedMutex.calls);
  EXPECT_EQ(0x61u, m_kernel.DestroyKeyedMutex.last.hKeyedMutex);
  ASSERT_EQ(1u, m_kernel.DestroySynchronizationObject.calls);
  EXPECT_EQ(0x62u, m_kernel.DestroySynchronizationObject.last.hSyncObject);
  EXPECT_EQ(1u, m_log.count("warn:  VexaMemoryAllocator::createImageResource: Unexpected bundled keyed mutex\n"));
  EXPECT_EQ(1u, m_log.count("warn:  VexaMemoryAllocator::createImageResource: Unexpected bundled sync object\n"));
  EXPECT_EQ(std::vector<void*>{FirstHandle}, m_kernel.closedHandles());
}

// Losing the kernel resource costs only the sharing handles and not the image. Both ways to lose
// it are tried: the kernel refuses the open, and Vulkan gives no handle to open with.
TEST_F(SharedImageTest, FailuresLeaveUsableStorageWithoutKernelHandles) {
  m_kernel.OpenResource2.answer = [](D3DKMT_OPENRESOURCE&) { return -1; };
  Rc<VexaResourceAllocation> refused = exportedStorage(Kmt);
  ASSERT_TRUE(refused);
  EXPECT_NE(VK_NULL_HANDLE, refused->image());
  EXPECT_EQ(0u, refused->kmtResource());
  // Vulkan did return a name here, but it is not kept after a refused open, so both values are
  // zero together.
  EXPECT_EQ(0u, refused->kmtGlobalShare());
  EXPECT_EQ(1u, m_log.count("warn:  VexaMemoryAllocator::createImageResource: Failed to open shared D3DKMT handle\n"));

  // Fails a single call. Without a handle there is nothing to open and nothing to close, which the
  // last two checks confirm.
  spy().fail<&F::vkGetMemoryWin32HandleKHR>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  Rc<VexaResourceAllocation> noHandle = exportedStorage(Nt);
  ASSERT_TRUE(noHandle);
  EXPECT_EQ(1u,
            m_log.count("warn:  VexaMemoryAllocator::createImageResource: Failed to get shared handle for memory\n"));
  EXPECT_EQ(0u, m_kernel.OpenResourceFromNtHandle.calls);
  EXPECT_TRUE(m_kernel.closedHandles().empty());
}

// Exported memory has to be dedicated, so there is no falling back to a range of a shared chunk:
// when each dedicated attempt fails, the request returns null.
TEST_F(SharedImageTest, SharedMemoryThatCannotBeDedicatedFailsTheRequest) {
  // With no count given, the failure lasts until clearFailure, so the fallback to another memory
  // type fails as well.
  spy().fail<&F::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  uint32_t exporting = 0;
  spy().onCall<&F::vkAllocateMemory>(
      [&](VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*, VkDeviceMemory*) {
        bool dedicated = false;
        bool exported = false;
        // Walks the pNext chain by its common header, because the order of the chained structures
        // is not fixed.
        for (auto* s = static_cast<const VkBaseInStructure*>(info->pNext); s; s = s->pNext) {
          dedicated |= s->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
          exported |= s->sType == VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
        }
        // Adds 1 only for an attempt that is both dedicated and exporting. A single plain attempt
        // would leave this behind the total number of calls and break the equality below.
        exporting += dedicated && exported;
      });
  EXPECT_EQ(nullptr, exportedStorage(Kmt));
  // Device-local memory, then system memory; never a range of a chunk.
  EXPECT_LE(2u, spy().calls<&F::vkAllocateMemory>());
  EXPECT_EQ(spy().calls<&F::vkAllocateMemory>(), exporting);
  // The image exists before its memory is requested, so the failure path has to destroy it again.
  EXPECT_EQ(0u, m_driver.liveImages());
  EXPECT_EQ(0u, m_kernel.totalCalls());
  spy().clearFailure<&F::vkAllocateMemory>();
  m_log = LogWatch();
}

// Each case breaks one condition for exporting an image. A refused check does not fail the
// creation: the image is still made, only unshared, and getSharedHandle() returns -1.
TEST_F(SharedImageTest, TheSharingCheckSaysWhyAnImageIsNotShared) {
  struct Case {
    const char* name;
    bool extension;
    VkImageCreateFlags flags;
    VkExternalMemoryFeatureFlags features;
    VkResult formatResult;
    // Null where no message about sharing may appear.
    const char* message;
  } cases[] = {
      {"no extension", false, 0, VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT, VK_SUCCESS,
       "err:   Failed to create shared resource: VK_KHR_EXTERNAL_MEMORY_WIN32 not supported\n"},
      {"sparse", true, VK_IMAGE_CREATE_SPARSE_BINDING_BIT, VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT, VK_SUCCESS,
       "err:   Failed to create shared resource: Sharing sparse resources not supported\n"},
      {"import only", true, 0, VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT, VK_SUCCESS,
       "err:   Failed to create shared resource: Image cannot be shared\n"},
      {"format unsupported", true, 0, VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT, VK_ERROR_FORMAT_NOT_SUPPORTED,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake device keeps these settings between rounds, so each case sets both of them.
    fakeDevice().externalMemoryFeatures = c.features;
    fakeDevice().imageFormatResult = c.formatResult;
    // A new watch for each case, so that a message from an earlier round cannot satisfy this one.
    LogWatch log;
    // Mode 2 asks for an export, which is why a device offering only the importable feature is
    // turned down.
    VexaImageCreateInfo info = sharedImage(2, Kmt);
    info.flags = c.flags;
    try {
      Rc<VexaImage> image = new VexaImage(resourceInfo(c.extension), info, allocator(), DeviceLocal);
      EXPECT_FALSE(image->isShared());
      EXPECT_EQ(-1, image->getSharedHandle());
    } catch (const VexaError&) {
      // The fake device offers no sparse memory; the check ran before.
      EXPECT_TRUE(c.flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT);
    }
    if (c.message) {
      EXPECT_EQ(1u, log.count(c.message)) << log.text();
    }
    // Matters only for the case without a message; where one is expected, !c.message makes the
    // whole condition false.
    EXPECT_FALSE(log.contains("Failed to create shared resource") && !c.message) << log.text();
  }
  // Unshared memory is never asked for a handle, nor opened.
  EXPECT_EQ(0u, spy().calls<&F::vkGetMemoryWin32HandleKHR>());
  EXPECT_EQ(0u, m_kernel.totalCalls());
  m_log = LogWatch();
}

// Two handles are requested for one image. The allocator uses the first, 0x1000, to open the
// kernel resource; getSharedHandle() asks Vulkan again and hands out 0x1004.
TEST_F(SharedImageTest, AnExportedImageHandsOutHandlesOfItsMemory) {
  fakeDevice().externalMemoryFeatures = VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT;
  m_kernel.OpenResource2.answer = [](D3DKMT_OPENRESOURCE& open) {
    open.hResource = 0x94;
    return 0;
  };
  Rc<VexaImage> image = new VexaImage(resourceInfo(), sharedImage(2, Kmt), allocator(), DeviceLocal);
  EXPECT_TRUE(image->isShared());
  // Whoever opened a handle refers to this very memory, so the image must not move to other
  // storage.
  EXPECT_FALSE(image->isRelocatable());
  EXPECT_EQ(nullptr, image->allocateRelocationStorage(0));
  EXPECT_EQ(0x94u, image->storage()->kmtResource());
  EXPECT_EQ(0x1004, image->getSharedHandle());
  EXPECT_EQ(2u, spy().calls<&F::vkGetMemoryWin32HandleKHR>());
  EXPECT_EQ(image->storage()->memory(), spy().lastInfo<&F::vkGetMemoryWin32HandleKHR>().at(0).memory);

  // The failure comes after a successful request, which shows that the handle is asked for anew on
  // each call and not remembered.
  spy().fail<&F::vkGetMemoryWin32HandleKHR>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  EXPECT_EQ(-1, image->getSharedHandle());
  EXPECT_EQ(1u, m_log.count("warn:  VexaImage::VexaImage: Failed to get shared handle for image\n"));
}

// Imported memory was exported by someone else: Vulkan gives no handle of
// it, so the image's storage asks for none and opens nothing.
TEST_F(SharedImageTest, AnImportedImageAsksNoHandleOfItsMemory) {
  fakeDevice().externalMemoryFeatures = VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT;
  Rc<VexaImage> image = new VexaImage(resourceInfo(), sharedImage(1, Nt), allocator(), DeviceLocal);
  EXPECT_TRUE(image->isShared());
  // An import still gets a memory object of its own, as an export does.
  EXPECT_TRUE(image->storage()->flags() & VexaResourceAllocation::OwnsMemory);
  EXPECT_EQ(0u, spy().calls<&F::vkGetMemoryWin32HandleKHR>());
  EXPECT_EQ(0u, m_kernel.totalCalls());
}

TEST_F(SharedImageTest, UnsharedImagesAndBuffersCallNoExternalHandleOrKernelFunction) {
  // The device could export, so it is the mode alone that keeps the sharing calls away.
  fakeDevice().externalMemoryFeatures = VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT;
  {
    // The inner scope releases everything before the counts are read, so they cover destruction as
    // well as creation.
    VexaImageCreateInfo info = sharedImage(0, VexaNoExportHandle);
    Rc<VexaImage> image = new VexaImage(resourceInfo(), info, allocator(), DeviceLocal);
    EXPECT_EQ(-1, image->getSharedHandle());
    Rc<VexaResourceAllocation> own = allocator().createImageResource(imageInfo(256, 256, VK_IMAGE_TILING_LINEAR),
                                                                     request(HostVisible));
    Rc<VexaResourceAllocation> range = allocator().createBufferResource(
        bufferInfo(4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), request(HostVisible));
    // Takes the dedicated path with no export info chained, so being dedicated alone must not
    // trigger a handle request.
    Rc<VexaResourceAllocation> dedicated =
        allocator().allocateDedicatedMemory(requirements(65536), request(0), nullptr);
    ASSERT_TRUE(own && range && dedicated);
  }
  EXPECT_EQ(0u, spy().calls<&F::vkGetMemoryWin32HandleKHR>());
  EXPECT_EQ(0u, m_kernel.totalCalls());
}

}  // namespace
}  // namespace vexa
