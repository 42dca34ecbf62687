#include <gtest/gtest.h>

#include <string>

#include "backend/context/context_copy_path.h"

namespace vexa {
namespace {

constexpr VkImageAspectFlags DepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
constexpr VkImageUsageFlags Attachment = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
constexpr VkImageUsageFlags Sampled = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

struct CopyPathCase {
  const char* name;
  bool hint;
  VkImageAspectFlags dstAspects;
  VkImageUsageFlags dstUsage;
  VkImageUsageFlags srcUsage;
  bool sameImage;
  bool drawn;
};

class CopyPathTest : public testing::TestWithParam<CopyPathCase> {};

// Which drivers carry the hint is the device's rule (the device hint tests
// run it against the fake driver); given the hint, only a copy of both
// aspects into an attachment from a sampled, other image is drawn.
TEST_P(CopyPathTest, OnlyWholeDepthStencilCopiesBetweenTwoImagesAreDrawn) {
  const CopyPathCase& c = GetParam();
  const VexaDeviceHints hints = {c.hint ? uint32_t(VexaHintPreferDrawDepthStencilCopy) : 0u};
  EXPECT_EQ(c.drawn, vexaDrawsDepthStencilCopy(hints, c.dstAspects, c.dstUsage, c.srcUsage, c.sameImage));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyPathTest,
    testing::Values(CopyPathCase{"Hinted", true, DepthStencil, Attachment, Sampled, false, true},
                    CopyPathCase{"NoHint", false, DepthStencil, Attachment, Sampled, false, false},
                    CopyPathCase{"DepthOnly", true, VK_IMAGE_ASPECT_DEPTH_BIT, Attachment, Sampled, false, false},
                    CopyPathCase{"StencilOnly", true, VK_IMAGE_ASPECT_STENCIL_BIT, Attachment, Sampled, false, false},
                    CopyPathCase{"NoAttachment", true, DepthStencil, VK_IMAGE_USAGE_TRANSFER_DST_BIT, Sampled, false,
                                 false},
                    CopyPathCase{"NotSampled", true, DepthStencil, Attachment, VK_IMAGE_USAGE_TRANSFER_SRC_BIT, false,
                                 false},
                    CopyPathCase{"SameImage", true, DepthStencil, Attachment | Sampled, Attachment | Sampled, true,
                                 false}),
    [](const testing::TestParamInfo<CopyPathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
