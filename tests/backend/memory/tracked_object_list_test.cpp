#include "backend/memory/tracked_object_list.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace vexa {
namespace {

// A counted object that logs the order in which its last reference goes.
struct Counted {
  Counted(uint32_t id, std::vector<uint32_t>& released) : id(id), released(released) {}

  void incRef() { refs++; }
  uint32_t decRef() {
    released.push_back(id);
    return --refs;
  }

  uint32_t id;
  uint32_t refs = 1;
  std::vector<uint32_t>& released;
};

// Objects live in the test, so the last reference must not delete them.
struct Pinned : Counted {
  using Counted::Counted;
  void operator delete(Pinned*, std::destroying_delete_t) {}
};

class TrackedObjectListTest : public testing::Test {
protected:
  void appendPinned(VexaTrackedObjectList& list, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      Pinned& object = m_objects.emplace_back(uint32_t(m_objects.size()), m_released);
      object.refs++;
      list.append<VexaObjectRef<Pinned>>(&object);
    }
  }

  std::vector<uint32_t> m_released;
  // A deque: entries keep their addresses, and no delete reaches them.
  std::deque<Pinned> m_objects;
};

TEST_F(TrackedObjectListTest, TheFullChunkLinksTheNextAtOnceAndClearsKeepEveryChunk) {
  VexaTrackedObjectList list;
  appendPinned(list, 1023);
  EXPECT_EQ(1u, list.chunkCount());
  appendPinned(list, 1);
  EXPECT_EQ(2u, list.chunkCount());
  appendPinned(list, 1);
  EXPECT_EQ(2u, list.chunkCount());
  EXPECT_EQ(1025u, list.count());

  list.clear();
  EXPECT_EQ(0u, list.count());
  EXPECT_EQ(2u, list.chunkCount());
  // Below the high-water mark of two chunks nothing is allocated.
  appendPinned(list, 2047);
  EXPECT_EQ(2u, list.chunkCount());
  appendPinned(list, 1);
  EXPECT_EQ(3u, list.chunkCount());
}

TEST_F(TrackedObjectListTest, ReleasesInAppendOrderAcrossChunksOnClearAndDestruction) {
  {
    VexaTrackedObjectList list;
    appendPinned(list, 1500);
    list.clear();
    ASSERT_EQ(1500u, m_released.size());
    for (uint32_t i = 0; i < 1500; i++)
      ASSERT_EQ(i, m_released[i]);

    appendPinned(list, 3);
    list.append<VexaObjectRef<Pinned>>(nullptr);
  }
  EXPECT_EQ((std::vector<uint32_t>{1500, 1501, 1502}), std::vector<uint32_t>(m_released.begin() + 1500, m_released.end()));
  for (const Pinned& object : m_objects)
    EXPECT_EQ(1u, object.refs);
}

TEST_F(TrackedObjectListTest, TheLastReferenceDeletesTheObject) {
  VexaTrackedObjectList list;
  bool deleted = false;
  struct Owned {
    bool* deleted;
    uint32_t refs = 1;
    void incRef() { refs++; }
    uint32_t decRef() { return --refs; }
    ~Owned() { *deleted = true; }
  };
  list.append<VexaObjectRef<Owned>>(new Owned{&deleted});
  EXPECT_FALSE(deleted);
  list.clear();
  EXPECT_TRUE(deleted);
  // An empty clear calls nothing and starts over in the first chunk.
  list.clear();
  EXPECT_EQ(1u, list.chunkCount());
}

}  // namespace
}  // namespace vexa
