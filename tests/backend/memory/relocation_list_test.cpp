/*
 * Queues dummy resources in a relocation list and checks which of them one takeEntries call hands
 * back, and in what order, under limits of 128 entries and 16 MiB. A resource's id is its position
 * in the queue, so a table case needs just the entries to add and the ids to expect. One
 * parameterised test runs the table; a separate test covers two requests for the same memory and
 * offset.
 */
#include "backend/memory/relocation_list.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace vexa {
namespace {

constexpr uint64_t RelocMiB = uint64_t(1) << 20;
constexpr uint32_t Compact = 3;
constexpr uint32_t Evict = 8;

struct QueuedResource : RcObject {
  explicit QueuedResource(uint32_t id) : id(id) {}
  uint32_t id;
};

using TestRelocationList = VexaRelocationListOf<QueuedResource, std::mutex>;

struct QueuedEntry {
  uint64_t memory;
  uint64_t offset;
  uint64_t size;
  uint32_t mode;
};

struct TakeCase {
  std::string name;
  std::vector<QueuedEntry> entries;
  // Ids (queue positions) that come out, in order.
  std::vector<uint32_t> taken;
};

void PrintTo(const TakeCase& c, std::ostream* stream) {
  *stream << c.name;
}

std::vector<QueuedEntry> repeated(uint32_t count, uint64_t size, uint32_t mode) {
  std::vector<QueuedEntry> entries;
  // The list keeps one request per memory and offset, so entries must differ in offset or they
  // would be dropped as duplicates. With size 1 MiB the offsets run 0, 1 MiB, 2 MiB; with size 0
  // the product would stay 0, so the index itself serves as the offset.
  for (uint32_t i = 0; i < count; i++)
    entries.push_back({1, size ? i * size : i, size, mode});
  return entries;
}

std::vector<uint32_t> firstIds(uint32_t count) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < count; i++)
    ids.push_back(i);
  return ids;
}

class RelocationTakeTest : public testing::TestWithParam<TakeCase> {};

TEST_P(RelocationTakeTest, TakesUpTo128EntriesAnd16MiB) {
  TestRelocationList list;
  const std::vector<QueuedEntry>& entries = GetParam().entries;
  for (uint32_t i = 0; i < entries.size(); i++) {
    const QueuedEntry& e = entries[i];
    EXPECT_FALSE(list.addResource(new QueuedResource(i), {e.memory, e.offset}, e.size, e.mode));
  }
  std::vector<uint32_t> taken;
  for (const TestRelocationList::Entry& entry : list.takeEntries(128, 16 * RelocMiB)) {
    taken.push_back(entry.resource->id);
    // Entries may come out in another order than they went in, so the expected mode is looked up
    // by id, not by loop position.
    EXPECT_EQ(entries[entry.resource->id].mode, entry.mode);
  }
  EXPECT_EQ(GetParam().taken, taken);
}

std::vector<QueuedEntry> largeFirst() {
  // 64 MiB is over the limit, yet the entry is taken; otherwise it could never leave the queue.
  // The 1 MiB entries behind it stay.
  std::vector<QueuedEntry> entries = {{1, 0, 64 * RelocMiB, Compact}};
  for (uint32_t i = 0; i < 4; i++)
    entries.push_back({1, (64 + i) * RelocMiB, RelocMiB, Compact});
  return entries;
}

std::vector<QueuedEntry> storagelessAmongChunkEntries() {
  // Chunk entries first in queue order; the request without storage
  // (memory 0, the cookie as offset, size 0) still comes out first.
  std::vector<QueuedEntry> entries = repeated(20, RelocMiB, Compact);
  entries.push_back({0, 12345, 0, 1});
  return entries;
}

std::vector<uint32_t> storagelessThenSixteen() {
  // The last of 21 entries has id 20. Its size of 0 uses none of the 16 MiB, so sixteen 1 MiB
  // entries still fit.
  std::vector<uint32_t> ids = {20};
  for (uint32_t id : firstIds(16))
    ids.push_back(id);
  return ids;
}

std::vector<QueuedEntry> twoChunksOutOfOrder() {
  return {{2, 0, RelocMiB, Compact}, {1, 2 * RelocMiB, RelocMiB, Compact}, {1, 0, RelocMiB, Compact}};
}

// An eviction weighs sixteen times its size: 1 MiB counts as 16 MiB, so the first entry uses up
// the limit and the other 19 wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelocationTakeTest,
    testing::Values(TakeCase{"LargeFirstEntryGoesAlone", largeFirst(), {0}},
                    TakeCase{"CompactionCountsPlainSize", repeated(20, RelocMiB, Compact), firstIds(16)},
                    TakeCase{"EvictionCountsSixteenTimes", repeated(20, RelocMiB, Evict), {0}},
                    TakeCase{"StoragelessRequestFirstAndFree", storagelessAmongChunkEntries(),
                             storagelessThenSixteen()},
                    TakeCase{"AtMost128Entries", repeated(200, 0, Compact), firstIds(128)},
                    TakeCase{"MemoryThenOffsetOrder", twoChunksOutOfOrder(), {2, 1, 0}}),
    [](const testing::TestParamInfo<TakeCase>& info) { return info.param.name; });

TEST(RelocationListTest, FirstRequestForAnAllocationWinsAndTheSecondReferenceComesBack) {
  TestRelocationList list;
  Rc<QueuedResource> first = new QueuedResource(1);
  Rc<QueuedResource> second = new QueuedResource(2);
  EXPECT_FALSE(list.addResource(first, {7, 4096}, RelocMiB, Evict));
  Rc<QueuedResource> rejected = list.addResource(second, {7, 4096}, RelocMiB, Compact);
  EXPECT_EQ(second, rejected);

  std::vector<TestRelocationList::Entry> entries = list.takeEntries(128, 16 * RelocMiB);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(first, entries[0].resource);
  // The later Compact request did not overwrite the queued mode.
  EXPECT_EQ(Evict, entries[0].mode);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace vexa
