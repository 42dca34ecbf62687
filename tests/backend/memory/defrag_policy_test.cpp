/*
 * Checks which page chunk chooseDefragChunk gives up, when defragmentation is wanted at all, and
 * how the budget pass treats idle resources. Each table case describes chunks by page counts;
 * fillPages turns them into a real allocator, the policy runs on it, and both the returned index
 * and the disabled flags left behind are compared. The budget test needs no allocator: it runs
 * passes in sequence over small mock resources, whose state carries the mark from one pass to the
 * next.
 */
#include "backend/memory/defrag_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

constexpr uint64_t DefragPage = VexaPageAllocator::PageSize;

// pagesUsed must not exceed pageCount, as fillPages subtracts them unsigned. The used pages end up
// at the front of the chunk.
struct DefragChunk {
  uint32_t pageCount;
  uint32_t pagesUsed;
  bool pinned = false;
  bool disabled = false;
};

struct PickCase {
  std::string name;
  std::vector<DefragChunk> chunks;
  VexaDefragPickInfo info;
  // Index of the chunk expected to be given up, or -1 for none. A case with -1 can still change
  // flags, since an empty chunk may be shut without being picked.
  int32_t picked;
  // Per chunk afterwards.
  std::vector<bool> disabled;
};

void PrintTo(const PickCase& c, std::ostream* stream) {
  *stream << c.name;
}

// The chunks of the case with exactly their used pages in use.
void fillPages(VexaPageAllocator& pages, const std::vector<DefragChunk>& chunks) {
  for (const DefragChunk& chunk : chunks)
    pages.addChunk(chunk.pageCount * DefragPage);
  // Equal sizes take the later chunk first, so fill from the back.
  for (uint32_t i = uint32_t(chunks.size()); i-- > 0;) {
    const uint64_t base = uint64_t(i) << VexaPageAllocator::ChunkOffsetBits;
    // Taking the whole chunk in one piece shows which chunk the allocator used: for i = 2 the
    // address has to be 2 << ChunkOffsetBits. Any other search order would give the chunks the
    // wrong usage, so the fill stops here.
    ASSERT_EQ(base, pages.alloc(chunks[i].pageCount * DefragPage, DefragPage)) << i;
    // With 64 pages and 10 used, the last 54 go back, from page 10 on. A full chunk skips the
    // call, so free gets no zero size.
    const uint32_t unused = chunks[i].pageCount - chunks[i].pagesUsed;
    if (unused)
      pages.free(base + chunks[i].pagesUsed * DefragPage, unused * DefragPage);
    if (chunks[i].disabled)
      pages.disableChunk(i);
  }
}

class DefragPickTest : public testing::TestWithParam<PickCase> {};

TEST_P(DefragPickTest, PicksTheLeastUsedRelocatableChunkWhenTheOthersHaveRoom) {
  const PickCase& c = GetParam();
  VexaPageAllocator pages;
  fillPages(pages, c.chunks);
  // The choice runs before the flags are read, as it may disable the picked chunk or enable an
  // earlier one again.
  EXPECT_EQ(c.picked, chooseDefragChunk(pages, [&](uint32_t i) { return !c.chunks[i].pinned; }, c.info));
  std::vector<bool> disabled;
  for (uint32_t i = 0; i < c.chunks.size(); i++)
    disabled.push_back(pages.getChunkInfo(i).disabled);
  EXPECT_EQ(c.disabled, disabled);
}

constexpr uint64_t NextChunk4MiB = 4 << 20;

// 256 MiB allocated of a 1 GiB budget: there is no memory pressure, so the fragmentation test
// decides.
VexaDefragPickInfo roomy(bool deviceLocal = true, bool pending = false) {
  VexaDefragPickInfo info;
  info.heapBudget = 1ull << 30;
  info.heapAllocated = 1ull << 28;
  info.deviceLocalHeap = deviceLocal;
  info.nextChunkSize = NextChunk4MiB;
  info.relocationsPending = pending;
  return info;
}

// A single byte over budget is enough to count as pressure.
VexaDefragPickInfo overBudget() {
  VexaDefragPickInfo info = roomy();
  info.heapBudget = info.heapAllocated - 1;
  return info;
}

// In the densely used pool 220 pages plus an eighth, 27, plus 64 make 311, above the 256 held, so
// nothing moves. With chunk 1 pinned, the 40 pages of chunk 3 need its 54 free pages, since the
// other two have 18 between them: a pinned chunk still counts as room. In system memory 800 + 266
// + 64 is 1130, above the 1064 pages held. The case names become test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefragPickTest,
    testing::Values(
        // 160 + 20 + 64 pages is below the 256 held: fragmented.
        PickCase{"FragmentedPoolGivesUpItsEmptiestChunk",
                 {{64, 60}, {64, 10}, {64, 50}, {64, 40}}, roomy(), 1, {false, true, false, false}},
        PickCase{"DenselyUsedPoolIsLeftAlone",
                 {{64, 60}, {64, 60}, {64, 60}, {64, 40}}, roomy(), -1, {false, false, false, false}},
        PickCase{"PinnedChunkIsNeverPicked",
                 {{64, 60}, {64, 10, true}, {64, 50}, {64, 40}}, roomy(), 3, {false, false, false, true}},
        // Under pressure the fragmentation test is skipped; 5 free pages
        // cannot take 40.
        PickCase{"OthersWithoutRoomKeepTheWinner",
                 {{64, 62}, {64, 40}, {64, 63}, {64, 62}}, overBudget(), -1, {false, false, false, false}},
        PickCase{"EarlierPickStillEmptyingBlocksANewOne",
                 {{64, 60}, {64, 10, false, true}, {64, 50}, {64, 40}}, roomy(true, true), -1,
                 {false, true, false, false}},
        PickCase{"EarlierPickDoneIsEnabledAgain",
                 {{64, 60}, {64, 10, false, true}, {64, 40}, {64, 10}}, roomy(), 3, {false, false, false, true}},
        // 800 used of 1000 on a device-local heap: 800 + 100 + 64 < 1000,
        // so the candidates are examined (the empty chunk is shut), but
        // 200 free pages cannot take 400.
        PickCase{"ThousandPagesEightHundredUsedIsExamined",
                 {{500, 400}, {500, 400}, {64, 0}}, roomy(), -1, {false, false, true}},
        // The same in system memory allows a third of slack: not fragmented.
        PickCase{"SystemMemoryAllowsMoreSlack",
                 {{500, 400}, {500, 400}, {64, 0}}, roomy(false), -1, {false, false, false}}),
    [](const testing::TestParamInfo<PickCase>& info) { return info.param.name; });

// Being over budget skips the fragmentation test, so the search itself has to cope with an empty
// pool.
TEST(DefragPickTest, NoChunksNoPick) {
  VexaPageAllocator pages;
  EXPECT_EQ(-1, chooseDefragChunk(pages, [](uint32_t) { return true; }, overBudget()));
}

struct DefragSwitchCase {
  Tristate option;
  VkDriverId driver;
  uint32_t minSubgroupSize;
  bool enabled;
};

// An explicit option wins over the driver: True stays on where Auto turns off. The two Intel rows
// with Auto differ just in the subgroup size, and RADV at 8 shows that the size alone does not
// decide.
TEST(DefragSwitchTest, AutoIsOffOnlyForIntelMesaWithNarrowSubgroups) {
  const DefragSwitchCase cases[] = {
      {Tristate::True, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 8, true},
      {Tristate::False, VK_DRIVER_ID_MESA_LLVMPIPE, 8, false},
      {Tristate::Auto, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 8, false},
      {Tristate::Auto, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 16, true},
      {Tristate::Auto, VK_DRIVER_ID_MESA_RADV, 8, true},
      {Tristate::Auto, VK_DRIVER_ID_MESA_LLVMPIPE, 8, true},
  };
  for (const DefragSwitchCase& c : cases)
    EXPECT_EQ(c.enabled, defragmentationWanted(c.option, c.driver, c.minSubgroupSize))
        << int(c.option) << " " << c.driver << " " << c.minSubgroupSize;
}

// What budget relocation reads and changes of a resource.
struct IdleResource {
  static constexpr int32_t RelocationCandidate = 1;

  int32_t relocationState() const { return state; }
  bool markRelocationCandidate() {
    if (state != 0)
      return false;
    state = RelocationCandidate;
    return true;
  }

  int32_t state = 0;
};

TEST(BudgetRelocationTest, FirstPassMarksAndSecondEvictsWhileTheBudgetIsShort) {
  constexpr uint64_t Size = 1 << 20;
  IdleResource resources[4];
  // The excess is 1.5 MiB: evicting one resource of 1 MiB leaves 0.5 MiB, so a second must go, and
  // after it the budget is met.
  const uint64_t budget = 100 * Size;
  const uint64_t demand = budget + Size + Size / 2;

  VexaBudgetRelocationPass first(budget, demand);
  for (IdleResource& resource : resources)
    EXPECT_EQ(0u, first.visit(resource, Size));
  EXPECT_EQ(0u, first.moved());
  for (const IdleResource& resource : resources)
    EXPECT_EQ(IdleResource::RelocationCandidate, resource.state);

  // The GPU used the third one again in between; the last one waits for
  // better memory.
  resources[2].state = 0;
  resources[3].state = 2;
  VexaBudgetRelocationPass second(budget, demand);
  EXPECT_EQ(VexaBudgetRelocationPass::EvictMode, second.visit(resources[0], Size));
  EXPECT_EQ(VexaBudgetRelocationPass::EvictMode, second.visit(resources[1], Size));
  // Once something left, the rest of the chunk is compacted elsewhere.
  EXPECT_EQ(VexaBudgetRelocationPass::CompactMode, second.visit(resources[2], Size));
  EXPECT_EQ(VexaBudgetRelocationPass::CompactMode, second.visit(resources[3], Size));
  // Compacted resources do not count as moved, so two of the four visits add up here.
  EXPECT_EQ(2 * Size, second.moved());
  EXPECT_EQ(IdleResource::RelocationCandidate, resources[2].state);
  EXPECT_EQ(2, resources[3].state);

  // The budget is met: marked resources stay.
  IdleResource marked{IdleResource::RelocationCandidate};
  // Demand equal to the budget already counts as met.
  VexaBudgetRelocationPass enough(demand, demand);
  EXPECT_EQ(0u, enough.visit(marked, Size));
}

}  // namespace
}  // namespace vexa
