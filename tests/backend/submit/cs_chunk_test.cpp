/*
 * Exercises a single chunk without a pool or a thread: push records callables into its fixed
 * command area, executeAll runs them on a test context, and execution, reset or the destructor
 * destroys them. The context's ran list shows what ran and in which order, the probes behind
 * recordCmd count destructions, and used() shows the bytes taken. Some tests run once per flag
 * value, while others fix what single-use and reusable chunks do differently. Counters are
 * declared before the chunk because its commands write to them when destroyed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/submit/cs_chunk.h"
#include "backend/submit/cs_test_support.h"
#include "util/error.h"

#if defined(_WIN32)
#include "support/log_watch.h"
#endif

namespace vexa {
namespace {

using test::CsTestContext;
using test::DestroyProbe;
using test::recordCmd;

using Chunk = VexaCsChunk<CsTestContext>;

constexpr size_t Area = Chunk::CommandAreaSize;

// The flags given to init decide whether execution consumes the commands (SingleUse) or keeps them
// for another run (0).
std::unique_ptr<Chunk> makeChunk(uint32_t flags) {
  auto chunk = std::make_unique<Chunk>();
  chunk->init(flags);
  return chunk;
}

// A command whose object is exactly Size bytes.
template <size_t Size>
struct Filler {
  // Size must not be below the base command's size, or this unsigned subtraction wraps around.
  static constexpr size_t PayloadSize = Size - sizeof(VexaCsCmd<CsTestContext>);
  std::array<std::byte, PayloadSize> payload = { };
  // Recording Size lets a test tell from ran which filler was run.
  void operator()(CsTestContext* context) const { context->ran.push_back(int(Size)); }
};

template <size_t Size>
constexpr size_t cmdSize = sizeof(VexaCsTypedCmd<CsTestContext, Filler<Size>>);

// The used() checks add up filler sizes directly, so padding in the typed command would falsify
// them.
static_assert(cmdSize<64> == 64 && cmdSize<Area> == Area, "Filler<N> makes an N-byte command");

// The single int is padded to 32 bytes, and a lambda that captures this type takes on its 32-byte
// alignment, as does the command built around it.
struct alignas(32) Aligned32 {
  int value;
};

class VexaCsChunkTest : public ::testing::TestWithParam<uint32_t> { };

TEST_P(VexaCsChunkTest, RunsCommandsInRecordingOrder) {
  auto chunk = makeChunk(GetParam());
  for (int i = 0; i < 100; i++)
    ASSERT_TRUE(chunk->push(recordCmd(i)));

  CsTestContext context;
  chunk->executeAll(&context);

  std::vector<int> expected;
  for (int i = 0; i < 100; i++)
    expected.push_back(i);
  EXPECT_EQ(expected, context.ran);
}

TEST_P(VexaCsChunkTest, DestructorDestroysUnrunCommandsOnce) {
  int destroyed = 0;
  CsTestContext context;
  {
    auto chunk = makeChunk(GetParam());
    chunk->push(recordCmd(1, destroyed));
    chunk->push(recordCmd(2, destroyed));
  }
  EXPECT_EQ(2, destroyed);
  EXPECT_TRUE(context.ran.empty());
}

TEST_P(VexaCsChunkTest, CommandThatExactlyFillsTheAreaFits) {
  auto chunk = makeChunk(GetParam());
  ASSERT_TRUE(chunk->push(Filler<64>()));
  // 64 + (Area - 64) is exactly Area, so the limit itself still counts as fitting.
  EXPECT_TRUE(chunk->push(Filler<Area - 64>()));
  EXPECT_EQ(Area, chunk->used());

  auto whole = makeChunk(GetParam());
  EXPECT_TRUE(whole->push(Filler<Area>()));
  EXPECT_EQ(Area, whole->used());
}

TEST_P(VexaCsChunkTest, CommandOneStepTooLargeIsRefused) {
  // Commands are whole multiples of their alignment, so one step more is
  // the smallest size that no longer fits.
  constexpr size_t Step = alignof(VexaCsCmd<CsTestContext>);
  auto chunk = makeChunk(GetParam());
  ASSERT_TRUE(chunk->push(Filler<64>()));

  // Area - 64 bytes are left and this command needs Step more than that.
  EXPECT_FALSE(chunk->push(Filler<Area - 64 + Step>()));
  EXPECT_EQ(64u, chunk->used()) << "a refused command takes no space";

  // What it refused does not disturb what is recorded.
  CsTestContext context;
  chunk->executeAll(&context);
  EXPECT_EQ(std::vector<int>({ 64 }), context.ran);
}

TEST_P(VexaCsChunkTest, OverAlignedCommandStartsAtItsAlignment) {
  auto chunk = makeChunk(GetParam());
  // 48 is deliberately not a multiple of 32: the next command has to skip 16 bytes and start at
  // offset 64.
  ASSERT_TRUE(chunk->push(Filler<48>()));

  Aligned32 aligned = { .value = 5 };
  auto cmd = [aligned](CsTestContext* context) { context->ran.push_back(aligned.value); };
  ASSERT_TRUE(chunk->push(cmd));
  EXPECT_EQ(64u + sizeof(VexaCsTypedCmd<CsTestContext, decltype(cmd)>), chunk->used());

  CsTestContext context;
  chunk->executeAll(&context);
  EXPECT_EQ(std::vector<int>({ 48, 5 }), context.ran);
}

INSTANTIATE_TEST_SUITE_P(Flags, VexaCsChunkTest, ::testing::Values(0u, VexaCsChunkFlags::SingleUse));

TEST(VexaCsChunkSingleUseTest, ExecutionDestroysEachCommandAndEmptiesTheChunk) {
  int destroyed = 0;
  auto chunk = makeChunk(VexaCsChunkFlags::SingleUse);
  chunk->push(recordCmd(1, destroyed));
  chunk->push(recordCmd(2, destroyed));

  CsTestContext context;
  chunk->executeAll(&context);
  EXPECT_EQ(2, destroyed);
  EXPECT_TRUE(chunk->empty());
  EXPECT_EQ(0u, chunk->used());

  // Running it again runs nothing; new commands run alone.
  chunk->executeAll(&context);
  // ran keeps growing across all three runs, so { 1, 2, 3 } below shows both that the second run
  // added nothing and that command 3 ran without the earlier two.
  chunk->push(recordCmd(3, destroyed));
  chunk->executeAll(&context);
  EXPECT_EQ(std::vector<int>({ 1, 2, 3 }), context.ran);
  EXPECT_EQ(3, destroyed);
}

TEST(VexaCsChunkReusableTest, RunsTwiceAndDestroysOnlyOnReset) {
  int destroyed = 0;
  auto chunk = makeChunk(0);
  chunk->push(recordCmd(1, destroyed));
  chunk->push(recordCmd(2, destroyed));

  CsTestContext context;
  chunk->executeAll(&context);
  chunk->executeAll(&context);
  EXPECT_EQ(std::vector<int>({ 1, 2, 1, 2 }), context.ran);
  EXPECT_EQ(0, destroyed);
  EXPECT_FALSE(chunk->empty());

  chunk->reset();
  EXPECT_EQ(2, destroyed);
  EXPECT_TRUE(chunk->empty());
  chunk->executeAll(&context);
  // Still the four entries of the two runs before the reset.
  EXPECT_EQ(4u, context.ran.size());
}

// How the commands behind a throwing command finally go: by reset or with
// the chunk itself.
class VexaCsChunkThrowTest : public ::testing::TestWithParam<bool> { };

TEST_P(VexaCsChunkThrowTest, EachCommandIsDestroyedOnceAndNoneRunsAfterTheThrower) {
  const bool resetAfterwards = GetParam();
  int destroyedBefore = 0;
  int destroyedThrower = 0;
  int destroyedAfter = 0;
  CsTestContext context;
  {
    auto chunk = makeChunk(VexaCsChunkFlags::SingleUse);
    chunk->push(recordCmd(1, destroyedBefore));
    // The probe is moved along with the lambda into the chunk, and moved-from probes count
    // nothing, so the counter sees just the recorded command.
    chunk->push([probe = DestroyProbe(destroyedThrower)](CsTestContext*) { throw VexaError("failed on purpose"); });
    chunk->push(recordCmd(3, destroyedAfter));

    EXPECT_THROW(chunk->executeAll(&context), VexaError);
    EXPECT_EQ(1, destroyedBefore);
    // The exception leaves the thrower and everything behind it alive in the chunk; only the
    // commands that had finished are gone.
    EXPECT_EQ(0, destroyedThrower);
    EXPECT_EQ(0, destroyedAfter);

    // Without the reset, the chunk's destructor at the end of this scope has to destroy the rest.
    // With it, the destructor must find nothing left, or the counts below would be 2.
    if (resetAfterwards)
      chunk->reset();
  }
  EXPECT_EQ(std::vector<int>({ 1 }), context.ran);
  EXPECT_EQ(1, destroyedBefore);
  EXPECT_EQ(1, destroyedThrower);
  EXPECT_EQ(1, destroyedAfter);
}

INSTANTIATE_TEST_SUITE_P(ResetOrDestroy, VexaCsChunkThrowTest, ::testing::Bool());

#if defined(_WIN32)
// Data commands report a refusal through the library's logger, which only
// the Windows builds have.

struct Record {
  uint32_t a;
  uint32_t b;
  uint32_t c;
  uint32_t d;
};
// The size cases further down count on this: 1024 records are 16384 bytes, the whole command area
// before the command itself is added.
static_assert(sizeof(Record) == 16);

struct Received {
  std::vector<Record> records;
  // Starts at a value no test passes, so a count of 0 proves the function was called with 0
  // records.
  uint32_t count = ~0u;
};

// The command holds a reference, so received must outlive its execution. The records are copied
// out because a single-use chunk is empty again once it has run.
auto receiveCmd(Received& received) {
  return [&received](CsTestContext*, const Record* records, uint32_t count) {
    received.count = count;
    received.records.assign(records, records + count);
  };
}

template <typename Fn>
constexpr size_t dataCmdSize = sizeof(VexaCsDataCmd<CsTestContext, Fn, Record>);

TEST(VexaCsChunkDataTest, RecordsTravelBehindTheCommand) {
  Received received;
  const Record records[3] = { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 } };
  auto chunk = makeChunk(VexaCsChunkFlags::SingleUse);
  ASSERT_TRUE(chunk->push(Filler<64>()));
  auto cmd = receiveCmd(received);
  ASSERT_TRUE(chunk->push(cmd, records, 3));
  // The three records add 48 bytes directly after the command object, with no padding between
  // them.
  EXPECT_EQ(64 + dataCmdSize<decltype(cmd)> + sizeof(records), chunk->used());

  CsTestContext context;
  chunk->executeAll(&context);
  ASSERT_EQ(3u, received.count);
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(records[i].a, received.records[i].a) << "record " << i;
    EXPECT_EQ(records[i].d, received.records[i].d) << "record " << i;
  }
}

TEST(VexaCsChunkDataTest, ZeroRecordsStillRunTheFunction) {
  Received received;
  auto chunk = makeChunk(VexaCsChunkFlags::SingleUse);
  ASSERT_TRUE(chunk->push(receiveCmd(received), static_cast<const Record*>(nullptr), 0));

  CsTestContext context;
  chunk->executeAll(&context);
  EXPECT_EQ(0u, received.count);
}

TEST(VexaCsChunkDataTest, LargestArrayThatFitsAnEmptyChunk) {
  Received received;
  auto cmd = receiveCmd(received);
  // The division rounds down, so one more record would no longer fit behind the command.
  constexpr uint32_t MaxCount = uint32_t((Area - dataCmdSize<decltype(cmd)>) / sizeof(Record));
  std::vector<Record> records(MaxCount + 1, Record{ 7, 7, 7, 7 });

  auto chunk = makeChunk(VexaCsChunkFlags::SingleUse);
  EXPECT_TRUE(chunk->push(cmd, records.data(), MaxCount));

  CsTestContext context;
  chunk->executeAll(&context);
  EXPECT_EQ(MaxCount, received.count);
}

struct OversizeCase {
  // Becomes the suffix of the test's name, so it has to be unique and free of spaces and
  // punctuation.
  const char* name;
  bool chunkEmpty;
  uint32_t count;
  // Expected only for an empty chunk: one that already holds commands refuses silently, since the
  // caller may still succeed with an empty one.
  bool logged;
};

class VexaCsChunkOversizeTest : public ::testing::TestWithParam<OversizeCase> { };

TEST_P(VexaCsChunkOversizeTest, RefusalIsLoggedOnlyWhenNoChunkCouldHoldIt) {
  const OversizeCase c = GetParam();
  Received received;
  std::vector<Record> records(c.count);
  auto chunk = makeChunk(VexaCsChunkFlags::SingleUse);
  if (!c.chunkEmpty) {
    // Takes 8192 of the 16384 bytes, leaving room for fewer than 512 records.
    ASSERT_TRUE(chunk->push(Filler<Area / 2>()));
  }

  test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  EXPECT_FALSE(chunk->push(receiveCmd(received), records.data(), c.count));

  // Computed from the full count, so a count cut to 16 bits (70000 would become 4464) would show
  // up as a different size in the message.
  const size_t size = dataCmdSize<decltype(receiveCmd(received))> + c.count * sizeof(Record);
  std::vector<std::string> expected;
  if (c.logged)
    expected.push_back(std::string("err:   VexaCsChunk: Data command of ") + std::to_string(size) +
                       " bytes exceeds the 16384-byte command area; it is not recorded");
  EXPECT_EQ(expected, log.lines());
}

// 600 records take 9600 bytes plus the command: too much for the half-filled chunk's 8192, yet
// within an empty chunk. 1024 records exceed even an empty one by the size of the command, but are
// logged only when the chunk is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, VexaCsChunkOversizeTest,
    ::testing::Values(OversizeCase{ .name = "EmptyChunkTooSmall", .chunkEmpty = true, .count = 1024, .logged = true },
                      OversizeCase{ .name = "FullChunkTooSmall", .chunkEmpty = false, .count = 1024, .logged = false },
                      OversizeCase{ .name = "FitsOnlyAnEmptyChunk", .chunkEmpty = false, .count = 600, .logged = false },
                      OversizeCase{ .name = "CountBeyond16Bits", .chunkEmpty = true, .count = 70000, .logged = true }),
    [](const ::testing::TestParamInfo<OversizeCase>& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace vexa
