/*
 * Checks the decision whether a draw or dispatch needs a barrier flush first, without any device.
 * Each test puts ranges into a real tracker and the matching stage and access bits into a pending
 * batch summary, then asks the check about a binding. The answer depends on tracker, summary,
 * relaxation flags and the binding's own checked byte together, so the helpers keep tracker and
 * summary in step.
 */
#include "backend/context/context_hazard_checks.h"

#include <gtest/gtest.h>

#include "backend/context/context_flags.h"

namespace vexa {
namespace {

VexaAddressRange hazardRange(uint32_t resource, uint64_t start, uint64_t end) {
  VexaAddressRange r;
  r.resourceLow = resource;
  r.rangeStart = start;
  r.rangeEnd = end;
  return r;
}

// A tracker and a graphics batch summary as a copy or a draw leaves them.
class HazardCheckTest : public testing::Test {
protected:
  HazardCheckTest() { state.tracker = &tracker; }

  // The tracked range 0 to 255 contains the 0 to 63 that buffer() uses, so the same resource
  // number overlaps and a different one does not. The pending destination access names the reads
  // the copy's barrier will serve, which is what makes a later reading draw relevant.
  void trackCopyInto(uint32_t resource) {
    tracker.insertRange(hazardRange(resource, 0, 255), VexaAccess::Write);
    state.pending.srcStages |= VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    state.pending.srcAccess |= VK_ACCESS_2_TRANSFER_WRITE_BIT;
    state.pending.dstAccess |= VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT;
  }

  void trackShaderWrite(uint32_t resource, VkPipelineStageFlags2 stage) {
    tracker.insertRange(hazardRange(resource, 0, 255), VexaAccess::Write);
    state.pending.srcStages |= stage;
    state.pending.srcAccess |= VK_ACCESS_2_SHADER_WRITE_BIT;
    state.pending.dstAccess |= VK_ACCESS_2_SHADER_READ_BIT;
  }

  // Clears the tracked ranges and the pending masks together, as an emitted batch would. The
  // control flags in the state stay as the test set them.
  void flush() {
    tracker.clear();
    state.pending = {};
  }

  // The checked byte is held by pointer, so a check can mark the binding as seen and the next call
  // with the same byte finds that mark.
  VexaHazardUse buffer(uint32_t resource, bool writes, uint8_t* checked) {
    return {.range = hazardRange(resource, 0, 63), .hazardChecked = checked, .writes = writes, .writeOnly = writes};
  }

  bool draw(bool pipelineWrites, VexaHazardUse use, const VexaDrawBufferUses& buffers = {}) {
    small_vector<VexaHazardUse, 32> bindings;
    bindings.push_back(use);
    return vexaCheckGraphicsHazards(state, pipelineWrites, bindings, buffers);
  }

  bool dispatch(VexaHazardUse use) {
    small_vector<VexaHazardUse, 32> bindings;
    bindings.push_back(use);
    return vexaCheckComputeHazards(state, bindings);
  }

  VexaBarrierTracker tracker;
  VexaHazardState state;
};

TEST_F(HazardCheckTest, SampledBufferAfterCopyFlushesUntilTheBatchIsFlushed) {
  uint8_t checked = 0;
  trackCopyInto(7);
  EXPECT_TRUE(draw(false, buffer(7, false, &checked))) << "first use";
  EXPECT_EQ(1, checked);
  EXPECT_TRUE(draw(false, buffer(7, false, &checked))) << "copy's write still tracked";
  flush();
  EXPECT_FALSE(draw(false, buffer(7, false, &checked)));
  // Another resource's write is no hazard for this one.
  trackCopyInto(8);
  // The pending shader read access is set again here, so the answer comes from the ranges: 8 is
  // tracked, 7 is asked for.
  EXPECT_FALSE(draw(false, buffer(7, false, &checked)));
}

TEST_F(HazardCheckTest, QuickAnswerLooksAtNoBinding) {
  uint8_t checked = 0;
  EXPECT_FALSE(draw(false, buffer(7, false, &checked)));
  // Nothing is pending and the pipeline writes nothing, so the check returns before the binding. A
  // byte still at zero proves it, since a binding that was looked at would have been marked.
  EXPECT_EQ(0, checked);
}

TEST_F(HazardCheckTest, WritesInATrackedPassHonourRelaxationAndForcedSync) {
  struct Case {
    uint32_t control;
    bool forceSync;
    bool computePending;
    bool hazard;
  };
  // Read as control, forced sync, pending compute, expected hazard. Only the graphics relaxation
  // lets a draw write over a pending fragment write; forced sync or a pending compute write takes
  // that away again, as the last two rows show.
  const Case cases[] = {
      {RelaxGraphicsReadWrite, false, false, false},
      {0, false, false, true},
      {RelaxComputeReadWrite, false, false, true},
      {RelaxGraphicsReadWrite, true, false, true},
      {RelaxGraphicsReadWrite, false, true, true},
  };
  for (const Case& c : cases) {
    flush();
    // Starts as already seen, otherwise the first-sight flush would answer true and hide what the
    // flags do.
    uint8_t checked = 1;
    state.trackedPass = true;
    state.barrierControl = c.control;
    state.forceSync = c.forceSync;
    trackShaderWrite(7, c.computePending ? VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT
                                         : VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT);
    EXPECT_EQ(c.hazard, draw(true, buffer(7, true, &checked)))
        << "control " << c.control << " force " << c.forceSync << " compute " << c.computePending;
  }
}

TEST_F(HazardCheckTest, DispatchWritesRelaxByWhatTheBindingReads) {
  struct Case {
    uint32_t control;
    bool writeOnly;
    bool hazard;
  };
  // The write-only relaxation covers a binding only if it does not read as well: row one passes,
  // row two flushes. The read-write relaxation covers the reading binding too, and the graphics
  // flag does nothing for a dispatch.
  const Case cases[] = {
      {RelaxComputeWriteOnly, true, false},
      {RelaxComputeWriteOnly, false, true},
      {RelaxComputeReadWrite, false, false},
      {RelaxGraphicsReadWrite, true, true},
  };
  for (const Case& c : cases) {
    flush();
    uint8_t checked = 1;
    state.barrierControl = c.control;
    trackShaderWrite(7, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT);
    VexaHazardUse use = buffer(7, true, &checked);
    use.writeOnly = c.writeOnly;
    EXPECT_EQ(c.hazard, dispatch(use)) << "control " << c.control << " write-only " << c.writeOnly;
  }
}

// A capture buffer is written by the draw: a first sight flushes, a read
// or write still pending flushes, and a written counter is no exception.
TEST_F(HazardCheckTest, CaptureBuffersFlushOnFirstSightAndOnPendingAccesses) {
  uint8_t texture = 1;
  uint8_t capture = 0;
  uint8_t counter = 1;
  VexaDrawBufferUses buffers;
  buffers.xfbBuffers.push_back(buffer(11, true, &capture));
  buffers.xfbBuffers.push_back(buffer(12, true, &counter));
  EXPECT_TRUE(draw(true, buffer(7, false, &texture), buffers)) << "first sight";
  EXPECT_EQ(1, capture);
  EXPECT_FALSE(draw(true, buffer(7, false, &texture), buffers));

  // Only the tracker learns of this read; the pending masks stay empty. The draw writes the
  // capture buffer, so a write after a read has to be found from the ranges alone.
  tracker.insertRange(hazardRange(11, 0, 255), VexaAccess::Read);
  EXPECT_TRUE(draw(true, buffer(7, false, &texture), buffers)) << "pending read";
  flush();
  trackShaderWrite(12, VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT);
  EXPECT_TRUE(draw(true, buffer(7, false, &texture), buffers)) << "pending counter write";
  flush();
  EXPECT_FALSE(draw(true, buffer(7, false, &texture), buffers));
}

TEST_F(HazardCheckTest, VertexBufferWrittenByCopyIsCheckedOnlyWhenDirty) {
  uint8_t texture = 1;
  uint8_t vertices = 1;
  trackCopyInto(9);
  // Lists no vertex buffer, which is how a caller says none changed. The write to 9 is therefore
  // not looked at, although it is still pending.
  VexaDrawBufferUses clean;
  EXPECT_FALSE(draw(false, buffer(7, false, &texture), clean));
  VexaDrawBufferUses dirty;
  dirty.vertexBuffers.push_back(buffer(9, false, &vertices));
  EXPECT_TRUE(draw(false, buffer(7, false, &texture), dirty));
  // A buffer no check has seen outside a tracked pass is left alone.
  vertices = 0;
  EXPECT_FALSE(draw(false, buffer(7, false, &texture), dirty));
}

TEST_F(HazardCheckTest, ReadOnlyImageIsRangeCheckedOnlyWhenBoundAnew) {
  uint8_t checked = 1;
  trackCopyInto(5);
  VexaHazardUse image = buffer(5, false, &checked);
  image.isImage = true;
  EXPECT_FALSE(draw(false, image));
  // The write to 5 was pending all along; only this flag makes the check compare the image's range
  // with it.
  image.rebound = true;
  EXPECT_TRUE(draw(false, image));
}

}  // namespace
}  // namespace vexa
