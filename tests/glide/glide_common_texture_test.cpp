// Common textures on lavapipe with the validation layer on: the image and
// view each kind gets, and the buffer exchange of a swap.
#include "glide/glide_common_texture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "glide/glide_device.h"
#include "glide/glide_swap_chain.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

// Fixture that turns validation on through the environment and watches the log for the length of
// one test. The bodies below state only what they expect of textures; that nothing was logged as
// an error is checked for them in TearDown.
class GlideCommonTextureTest : public testing::Test {
protected:
  // Set in the constructor, so the variable is in place before a test body creates its
  // GlideDevice.
  GlideCommonTextureTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override { ASSERT_TRUE(m_log.available()) << "run through tools/wine-test"; }

  // GoogleTest calls this after the test body has returned, when the body's textures, views and
  // device are already destroyed, so errors logged during their destruction fail the test too.
  void TearDown() override {
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
};

TEST_F(GlideCommonTextureTest, ImagesAndViewsFollowTheKind) {
  struct Case {
    int32_t kind;
    VkFormat format;
    VkImageUsageFlags usage;
    uint32_t glideBuffer;
    VkImageUsageFlags viewUsage;
    VkImageLayout viewLayout;
    VkImageAspectFlags aspects;
    uint32_t viewMips;
  };
  constexpr VkImageUsageFlags kTransfer = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  constexpr VkImageUsageFlags kSampled = VK_IMAGE_USAGE_SAMPLED_BIT;
  constexpr VkImageUsageFlags kColor = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  const Case cases[] = {
      {GlideTextureKind::ColorBuffer, VK_FORMAT_R8G8B8A8_UNORM, kTransfer | kSampled | kColor, 1, kSampled | kColor,
       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 1},
      {GlideTextureKind::AuxBuffer, VK_FORMAT_R8G8B8A8_UNORM, kTransfer | kSampled | kColor, 1, kSampled | kColor,
       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 1},
      // The image gives a depth format its attachment usage itself.
      {GlideTextureKind::DepthBuffer, VK_FORMAT_D16_UNORM, kTransfer | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1,
       kSampled | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
       VK_IMAGE_ASPECT_DEPTH_BIT, 1},
      // A texture view asks for no layout; the image picks the sampled one.
      {GlideTextureKind::Texture, VK_FORMAT_R8G8B8A8_UNORM, kTransfer | kSampled, 0, kSampled,
       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 4},
  };
  GlideDevice device(GLIDEAPI::Glide2x);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    GlideCommonTextureDesc desc;
    desc.name = c.kind == GlideTextureKind::Texture ? "" : "buffer";
    // A 64x32 texture with 4 levels goes down to 8x4, and its view must span all four; the buffer
    // kinds have a single level.
    desc.width = 64;
    desc.height = 32;
    desc.mipLevels = c.kind == GlideTextureKind::Texture ? 4 : 1;
    desc.format = c.format;
    desc.kind = c.kind;
    Rc<GlideCommonTexture> texture = new GlideCommonTexture(&device, desc);
    const VexaImageCreateInfo& info = texture->Image()->info();
    // The input attachment bit is masked out, so the table holds whether or not the image carries
    // that usage.
    EXPECT_EQ(c.usage, info.usage & ~VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT);
    // The image's own layout is GENERAL for each kind; the layout that differs by kind is the one
    // in the view's key, checked below.
    EXPECT_EQ(VK_IMAGE_LAYOUT_GENERAL, info.layout);
    EXPECT_EQ(VexaNoColorSpace, info.colorSpace);
    EXPECT_EQ(c.glideBuffer, info.glideBuffer);
    EXPECT_EQ(GlideCommonTexture::InSync, texture->GetState());

    const Rc<VexaImageView> view = texture->GetImageView(0);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(c.viewUsage, view->key().usage);
    EXPECT_EQ(c.viewLayout, view->key().layout);
    EXPECT_EQ(c.aspects, view->key().aspects);
    EXPECT_EQ(c.viewMips, view->key().mipCount);
    // Made once and kept.
    EXPECT_EQ(view, texture->GetImageView(0));
  }
}

// Checks what a rotation moves and what it leaves: the image and its view change hands, while the
// texture object, its name and its state stay at their index.
TEST_F(GlideCommonTextureTest, ThreeBuffersRotateTheirImagesAndKeepTheirPlaces) {
  GlideDevice device(GLIDEAPI::Glide2x);
  small_vector<Rc<GlideCommonTexture>, 3> buffers;
  std::array<Rc<VexaImage>, 3> images;
  std::array<Rc<VexaImageView>, 3> views;
  for (uint32_t i = 0; i < 3; i++) {
    GlideCommonTextureDesc desc;
    desc.name = "backbuffer " + std::to_string(i);
    desc.width = 16;
    desc.height = 16;
    desc.format = VK_FORMAT_R8G8B8A8_UNORM;
    desc.kind = GlideTextureKind::ColorBuffer;
    buffers.push_back(new GlideCommonTexture(&device, desc));
    // Each buffer gets a different state, 0, 1 or 2, so a state that travelled along with its
    // image would show up at the wrong index.
    buffers[i]->SetState(GlideCommonTexture::State(i));
    images[i] = buffers[i]->Image();
    // Asking for the view before the rotation makes it exist by then. The references held here
    // also keep the old images and views alive, so a matching pointer afterwards means the same
    // object and not a new one at a reused address.
    views[i] = buffers[i]->GetImageView(0);
  }
  const std::array<GlideCommonTexture*, 3> objects = {buffers[0].ptr(), buffers[1].ptr(), buffers[2].ptr()};

  // The front shows the back's image, the back the third's, the third the
  // old front's.
  GlideRotateImages(buffers);
  // Entry i is the index the image now in buffer i came from: buffer 0 holds image 1, buffer 1
  // holds image 2 and buffer 2 holds image 0.
  const std::array<size_t, 3> from = {1, 2, 0};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(objects[i], buffers[i].ptr());
    EXPECT_EQ("backbuffer " + std::to_string(i), buffers[i]->Name());
    EXPECT_EQ(uint32_t(i), buffers[i]->GetState());
    EXPECT_EQ(images[from[i]], buffers[i]->Image()) << i;
    EXPECT_EQ(views[from[i]], buffers[i]->GetImageView(0)) << i;
  }
}

}  // namespace
}  // namespace vexa
