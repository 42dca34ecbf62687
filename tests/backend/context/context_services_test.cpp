/*
 * Checks two services reached through a context: timestamps written into its command list, and the
 * tracker that knows when a multisampled image needs resolving again. Each test casts the service
 * to its concrete type to get at the manager or tracker behind it, then uses it together with a
 * clear made through the same context.
 */
#include <gtest/gtest.h>

#include "context_fixture.h"

namespace vexa {
namespace {

constexpr VkExtent3D ServiceTargetExtent = {32, 32, 1};

// A context made for a device brings the device's query manager and a
// resolve tracker of its own.
class ContextServicesTest : public test::ContextTest {};

TEST_F(ContextServicesTest, ListWritesIncreasingTimestampsThroughTheContextsQueryManager) {
  auto* queries = dynamic_cast<VexaContextQueryManager*>(&context().queries());
  ASSERT_NE(nullptr, queries);
  Rc<VexaQuery> first = device().createGpuQuery(VK_QUERY_TYPE_TIMESTAMP, 0, 0);
  Rc<VexaQuery> second = device().createGpuQuery(VK_QUERY_TYPE_TIMESTAMP, 0, 0);
  Rc<VexaImageView> view = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, ServiceTargetExtent);

  // The clear stands between the two timestamps so that there is work to measure. All three go
  // through the same context, and the flush comes before the results are read.
  queries->manager().writeTimestamp(*context().commandList(), first);
  context().clearImageView(view, {0, 0, 0}, ServiceTargetExtent, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1, 0, 0, 1));
  queries->manager().writeTimestamp(*context().commandList(), second);
  flush();

  VexaQueryData a, b;
  ASSERT_EQ(VexaGpuQueryStatus::Available, first->getData(a));
  ASSERT_EQ(VexaGpuQueryStatus::Available, second->getData(b));
  EXPECT_LT(a.values[0], b.values[0]);
}

TEST_F(ContextServicesTest, ClearOfAMultisampledTargetMakesItsResolvedCopyStale) {
  auto* resolves = dynamic_cast<VexaContextResolveTracker*>(&context().resolves());
  ASSERT_NE(nullptr, resolves);
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, ServiceTargetExtent,
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  info.sampleCount = VK_SAMPLE_COUNT_4_BIT;
  Rc<VexaImage> image = makeImage(info);
  context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  key.format = info.format;
  key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  key.mipCount = 1;
  key.layerCount = 1;
  Rc<VexaImageView> sampled = image->getOrCreateView(key);

  VexaMsaaResolveTracker& tracker = resolves->tracker();
  VexaResolveRecord record;
  // The first request leaves a resolve pending. Popping it empties the queue, so a record found
  // after the second request could only come from that request; none is expected, as nothing wrote
  // to the image in between.
  tracker.obtainResolveView(sampled.ptr(), 1);
  ASSERT_TRUE(tracker.popPendingResolve(record));
  tracker.obtainResolveView(sampled.ptr(), 1);
  EXPECT_FALSE(tracker.popPendingResolve(record));

  // The clear goes through a different view than the sampled one, so the tracker has to notice the
  // write by image for the next request to queue a resolve.
  context().clearImageView(targetViewOf(image), {0, 0, 0}, ServiceTargetExtent, VK_IMAGE_ASPECT_COLOR_BIT,
                           clearColor(0, 1, 0, 1));
  tracker.obtainResolveView(sampled.ptr(), 1);
  EXPECT_TRUE(tracker.popPendingResolve(record));
}

}  // namespace
}  // namespace vexa
