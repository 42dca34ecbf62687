#include "backend/memory/paged_resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/memory/resource_fixture.h"
#include "backend/submit/command_list.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

class PagedResourceTest : public LavapipeResourceFixture {
protected:
  static uint64_t field(const VexaPagedResource& resource, VexaAccess access) {
    return (resource.useCounter() >> (20 * uint32_t(access))) & 0xfffff;
  }
};

TEST_F(PagedResourceTest, OneListTracksAResourceOnceForReadingAndOnceForWriting) {
  struct Case {
    VexaAccess first;
    VexaAccess second;
    uint64_t reads;
    uint64_t writes;
  };
  const Case cases[] = {
      {VexaAccess::Write, VexaAccess::Read, 0, 1},
      {VexaAccess::Read, VexaAccess::Write, 1, 1},
      {VexaAccess::Read, VexaAccess::Read, 1, 0},
  };
  uint64_t trackingId = 1;
  for (const Case& c : cases) {
    Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VexaTrackedObjectList list;
    buffer->trackUse(list, trackingId, trackingId, c.first);
    buffer->trackUse(list, trackingId, trackingId, c.second);
    EXPECT_EQ(c.reads, field(*buffer, VexaAccess::Read));
    EXPECT_EQ(c.writes, field(*buffer, VexaAccess::Write));
    EXPECT_EQ(c.reads + c.writes, list.count());
    // The next command list tracks it again.
    buffer->trackUse(list, trackingId + 1, trackingId + 1, VexaAccess::Read);
    EXPECT_EQ(c.reads + 1, field(*buffer, VexaAccess::Read));
    list.clear();
    EXPECT_EQ(1u, buffer->useCounter());
    trackingId += 2;
  }
}

TEST_F(PagedResourceTest, ATrackedResourceOutlivesItsLastReferenceUntilTheListIsCleared) {
  VexaTrackedObjectList list;
  Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  const uint64_t cookie = buffer->cookie();
  buffer->trackUse(list, 7, 7, VexaAccess::Read);
  buffer = nullptr;
  EXPECT_NE(nullptr, allocator().lookupResource(cookie));
  list.clear();
  EXPECT_EQ(nullptr, allocator().lookupResource(cookie));
}

// Two contexts of the device record at once, each numbering its lists in
// its own sequence. The list of the context behind must still hold a use
// of a resource that the list ahead tracked first: it keeps the resource
// alive after the list ahead has completed.
TEST_F(PagedResourceTest, ListsOfTwoContextsEachHoldTheirUse) {
  const Rc<VexaCommandList> ahead = device().createCommandList();
  const Rc<VexaCommandList> behind = device().createCommandList();
  ahead->beginRecording(9);
  behind->beginRecording(2);
  Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  const uint64_t cookie = buffer->cookie();
  ahead->trackResource(buffer.ptr(), VexaAccess::Read);
  behind->trackResource(buffer.ptr(), VexaAccess::Read);
  behind->trackResource(buffer.ptr(), VexaAccess::Read);
  EXPECT_EQ(2u, field(*buffer, VexaAccess::Read));
  behind->trackResource(buffer.ptr(), VexaAccess::Write);
  EXPECT_EQ(1u, field(*buffer, VexaAccess::Write));
  buffer = nullptr;

  ahead->releaseObjects();
  EXPECT_NE(nullptr, allocator().lookupResource(cookie)) << "the list behind still uses it";
  behind->releaseObjects();
  EXPECT_EQ(nullptr, allocator().lookupResource(cookie));
}

// The recording threads of two contexts track one resource at once, each
// under sequence numbers that grow. The key is the largest of theirs: it
// never falls below what a thread has just tracked, which would make its
// context take its own use for none. Both track within one recording, so
// that after the first use nothing but the key changes.
TEST_F(PagedResourceTest, TheTrackKeyOfRacingContextsNeverFalls) {
  constexpr uint64_t Rounds = 4000000;
  Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  std::atomic<uint64_t> fallen = 0;
  std::atomic<uint32_t> started = 0;
  const auto record = [&](uint64_t first) {
    VexaTrackedObjectList list;
    // Both start together, so that their rounds overlap.
    started++;
    while (started.load() < 2) {
    }
    for (uint64_t i = 0; i < Rounds; i++) {
      const uint64_t sequence = first + 2 * i;
      buffer->trackUse(list, 1, sequence, VexaAccess::Read);
      if (buffer->trackKey() < 2 * sequence)
        fallen++;
    }
    list.clear();
  };
  std::thread odd(record, 1);
  std::thread even(record, 2);
  odd.join();
  even.join();
  EXPECT_EQ(0u, fallen.load());
  EXPECT_EQ(4 * Rounds, buffer->trackKey());
  EXPECT_EQ(1u, buffer->useCounter());
}

TEST_F(PagedResourceTest, BusyWhileAUseOfTheKindOrAStrongerOneIsOutstanding) {
  struct Case {
    VexaAccess outstanding;
    bool busyForRead;
    bool busyForWrite;
  };
  const Case cases[] = {
      {VexaAccess::None, false, false},
      {VexaAccess::Read, true, false},
      {VexaAccess::Write, true, true},
      {VexaAccess::Relocate, true, true},
  };
  Rc<VexaBuffer> buffer = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  for (const Case& c : cases) {
    buffer->acquire(c.outstanding);
    EXPECT_EQ(c.busyForRead, buffer->isInUse(VexaAccess::Read)) << uint32_t(c.outstanding);
    EXPECT_EQ(c.busyForWrite, buffer->isInUse(VexaAccess::Write)) << uint32_t(c.outstanding);
    buffer->release(c.outstanding);
  }
}

TEST_F(PagedResourceTest, RelocationStateFollowsTheMemoryAskedForAndReleasedUses) {
  // Lavapipe's memory is device-local and host-visible alike.
  Rc<VexaBuffer> local = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  Rc<VexaBuffer> mapped = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  Rc<VexaBuffer> anywhere = makeBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 0);
  EXPECT_EQ(VexaPagedResource::Settled, local->relocationState());
  EXPECT_EQ(VexaPagedResource::Settled, mapped->relocationState());
  EXPECT_EQ(VexaPagedResource::WantsRelocation, anywhere->relocationState());

  // A use released while the allocator eyes the resource makes it stay.
  VexaTrackedObjectList list;
  EXPECT_TRUE(local->markRelocationCandidate());
  local->trackUse(list, 1, 1, VexaAccess::Relocate);
  list.clear();
  EXPECT_EQ(VexaPagedResource::RelocationCandidate, local->relocationState());
  local->trackUse(list, 2, 2, VexaAccess::Read);
  list.clear();
  EXPECT_EQ(VexaPagedResource::Settled, local->relocationState());
}

TEST_F(PagedResourceTest, CookiesGrowAndStagesBecomeShaderStages) {
  VexaBufferCreateInfo info;
  info.size = 256;
  info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  info.stages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  Rc<VexaBuffer> a = device().createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  Rc<VexaBuffer> b = device().createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  EXPECT_EQ(a->cookie() + 1, b->cookie());
  EXPECT_EQ(VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT),
            a->shaderStages());
  EXPECT_EQ(a.ptr(), allocator().lookupResource(a->cookie()));
}

// The wide stages span shader stages too: a buffer made for them must have
// its descriptors marked for every stage they cover when its storage moves.
TEST_F(PagedResourceTest, WideStagesSpanTheirShaderStages) {
  struct Case {
    VkPipelineStageFlags stages;
    VkShaderStageFlags expected;
  };
  const Case cases[] = {
      {VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, 0x1f},
      {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0x3f},
      {VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0x3f},
      {VK_PIPELINE_STAGE_TRANSFER_BIT, 0},
  };
  for (const Case& c : cases) {
    VexaBufferCreateInfo info;
    info.size = 256;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    info.stages = c.stages;
    Rc<VexaBuffer> buffer = device().createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    EXPECT_EQ(c.expected, buffer->shaderStages()) << std::hex << c.stages;
  }
}

}  // namespace
}  // namespace vexa
