/*
 * Checks how chunks cycle between a pool and counted references. allocChunk hands out a bare
 * pointer, a ChunkRef built from it and the pool's address takes it over, and dropping the last
 * reference empties the chunk and returns it to that pool. Each test declares the pool before its
 * references, so it is destroyed after them. Bare pointers kept past a release serve to compare
 * identity, not to reach the chunk.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "backend/submit/cs_chunk_pool.h"
#include "backend/submit/cs_test_support.h"

namespace vexa {
namespace {

using test::CsTestContext;
using test::recordCmd;

using Pool = VexaCsChunkPool<CsTestContext>;
using ChunkRef = VexaCsChunkRef<CsTestContext>;

TEST(VexaCsChunkPoolTest, FreedChunkComesBackBeforeANewOne) {
  Pool pool;
  ChunkRef first(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  VexaCsChunk<CsTestContext>* recycled = first.get();
  first.release();

  // Both references are held together, so the one freed chunk can serve only the first request.
  ChunkRef again(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  ChunkRef fresh(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  EXPECT_EQ(recycled, again.get());
  EXPECT_NE(recycled, fresh.get());
}

TEST(VexaCsChunkPoolTest, ChunkTakesTheFlagsOfEachAllocation) {
  Pool pool;
  ChunkRef reusable(pool.allocChunk(0), &pool);
  EXPECT_EQ(0u, reusable->flags());
  // The chunk goes back with flags 0, so a flag value left over from its first use would show
  // below.
  reusable.release();

  ChunkRef singleUse(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  EXPECT_EQ(VexaCsChunkFlags::SingleUse, singleUse->flags());
}

TEST(VexaCsChunkPoolTest, DroppedChunkDestroysItsCommandsUnrun) {
  Pool pool;
  int destroyed = 0;
  CsTestContext context;
  VexaCsChunk<CsTestContext>* chunk = pool.allocChunk(VexaCsChunkFlags::SingleUse);
  {
    ChunkRef ref(chunk, &pool);
    ref->push(recordCmd(1, destroyed));
    ref->push(recordCmd(2, destroyed));
  }
  EXPECT_EQ(2, destroyed);
  EXPECT_TRUE(context.ran.empty());

  // It comes back empty.
  ChunkRef again(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  // The checks below say something about recycling only if this is the same chunk.
  ASSERT_EQ(chunk, again.get());
  EXPECT_TRUE(again->empty());
  again->executeAll(&context);
  EXPECT_TRUE(context.ran.empty());
}

TEST(VexaCsChunkPoolTest, ExecutedChunkIsEmptyWhileStillReferenced) {
  Pool pool;
  int destroyed = 0;
  ChunkRef ref(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  ref->push(recordCmd(1, destroyed));

  CsTestContext context;
  ref->executeAll(&context);
  EXPECT_TRUE(ref->empty());
  EXPECT_EQ(1, destroyed);

  ref.release();
  EXPECT_EQ(1, destroyed) << "freeing must not destroy a command twice";
}

TEST(VexaCsChunkPoolTest, MovingAReferenceKeepsOneReference) {
  Pool pool;
  ChunkRef source(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  VexaCsChunk<CsTestContext>* chunk = source.get();

  ChunkRef moved(std::move(source));
  EXPECT_FALSE(source);
  EXPECT_EQ(chunk, moved.get());

  ChunkRef assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved);

  // The one reference left is the last: dropping it pools the chunk.
  assigned.release();
  ChunkRef again(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  EXPECT_EQ(chunk, again.get());
}

TEST(VexaCsChunkPoolTest, AssigningOverAReferenceReleasesTheOldChunk) {
  Pool pool;
  int destroyed = 0;
  ChunkRef target(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  target->push(recordCmd(1, destroyed));

  // The temporary's chunk moves in and the old one loses its only reference, so the count reaches
  // 1 here, while target is still alive.
  target = ChunkRef(pool.allocChunk(VexaCsChunkFlags::SingleUse), &pool);
  EXPECT_EQ(1, destroyed);
}

}  // namespace
}  // namespace vexa
