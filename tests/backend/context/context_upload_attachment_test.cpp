// Attachments whose contents live in a buffer view between passes: the
// upload into the image view and the clear of the buffer, on lavapipe,
// read back.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "context_fixture.h"

namespace vexa::test {
namespace {

// A view that starts away from byte 0 makes the offset visible: the clear test compares the whole
// buffer, so a clear written from the buffer's start would show there.
constexpr VkDeviceSize ViewOffset = 256;

// Builds the two halves of a held attachment, a filled buffer view and an image with a view of one
// mip level, and reads the buffer side back for comparison. The tests join the halves in a
// VexaAttachment themselves.
class ContextBufferAttachmentTest : public ContextTest {
protected:
  // Transfer source lets vkCmdCopyBufferToImage2 read the buffer, and the storage texel bit is
  // needed because heldContents makes its view with that usage.
  static constexpr VkBufferUsageFlags HeldUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                                  VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                                                  VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT |
                                                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

  // A host-visible buffer of bytes 0, 7, 14, ... with a view of `texels`
  // 4-byte elements from ViewOffset on.
  Rc<VexaBufferView> heldContents(VkDeviceSize texels, VkFormat format = VK_FORMAT_R8G8B8A8_UNORM) {
    // The 64 bytes after the view belong to no texel. For 64 texels the buffer is 256 + 256 + 64 =
    // 576 bytes, and a write past the view's end lands in bytes that the clear test also compares.
    const VkDeviceSize size = ViewOffset + texels * 4 + 64;
    Rc<VexaBuffer> buffer = makeBuffer(size, HeldUsage, HostMemory, "Held contents");
    auto* bytes = static_cast<uint8_t*>(buffer->mapAddress());
    // The cast wraps at 256, so byte 36 holds 252 and byte 37 holds 259 - 256 = 3.
    for (VkDeviceSize i = 0; i < size; i++)
      bytes[i] = uint8_t(i * 7);
    // The local reference ends here; the tests reach the buffer through the view's buffer().
    return buffer->getOrCreateView({format, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, ViewOffset, texels * 4});
  }

  // Makes an image usable as an attachment, as both ends of a transfer and for sampling, and
  // initialises it on the context before a test makes a view of it. Vulkan allows more than one
  // sample only with a single mip level, so a multisampled caller must pass mips = 1.
  Rc<VexaImage> attachmentImage(VkFormat format, VkExtent3D extent, uint32_t mips, uint32_t layers,
                                VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
    // D32_SFLOAT is the one format taken as depth here; another depth format would be given colour
    // attachment usage.
    const bool depth = format == VK_FORMAT_D32_SFLOAT;
    VexaImageCreateInfo info =
        imageInfo(format, extent,
                  (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) |
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                      VK_IMAGE_USAGE_SAMPLED_BIT,
                  mips, layers);
    info.sampleCount = samples;
    info.debugName = "Held attachment";
    Rc<VexaImage> image = makeImage(info);
    // Coming from the undefined layout, the image has no contents to rely on, so the texels a test
    // compares have to come from the upload.
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  // Views one mip level and a run of layers. Vulkan wants exactly one level in an attachment view,
  // hence the fixed mipCount. The usage and the layout follow from the format's aspects and have
  // to agree with each other.
  static Rc<VexaImageView> attachmentView(const Rc<VexaImage>& image, VkImageViewType type, uint32_t mip,
                                          uint32_t layer, uint32_t layerCount) {
    const bool depth = isDepthStencilAspect(image->formatInfo()->aspectMask);
    VexaImageViewKey key;
    key.viewType = type;
    key.usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.format = image->info().format;
    key.layout = depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    key.aspects = image->formatInfo()->aspectMask;
    // The key stores the level in 8 bits and the layers in 16; a larger argument would be cut
    // without notice.
    key.mipIndex = uint8_t(mip);
    key.mipCount = 1;
    key.layerIndex = uint16_t(layer);
    key.layerCount = uint16_t(layerCount);
    return image->getOrCreateView(key);
  }

  // Takes an offset counted from the view's start and adds the view's own offset in the buffer.
  // The second layer of a view with 512 bytes per layer is asked for at 512 and read from buffer
  // byte 768.
  static std::vector<uint8_t> viewBytes(const VexaBufferView& view, VkDeviceSize offset, VkDeviceSize size) {
    return bytesOf(*view.buffer(), view.key().offset + offset, size);
  }
};

// The first numbers shape the image, and viewType, mip, layer and layerCount pick the part of it
// that the attachment covers.
struct UploadCase {
  const char* name;
  VkExtent3D extent;
  uint32_t mips;
  uint32_t layers;
  VkImageViewType viewType;
  uint32_t mip;
  uint32_t layer;
  uint32_t layerCount;
};

// The extent is the view's base level; layers follow each other tightly.
const UploadCase UploadCases[] = {
    {"SecondLevel", {32, 16, 1}, 3, 1, VK_IMAGE_VIEW_TYPE_2D, 1, 0, 1},
    {"TwoOfThreeLayers", {16, 8, 1}, 1, 3, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 0, 1, 2},
};

class ContextUploadAttachmentTest : public ContextBufferAttachmentTest,
                                    public testing::WithParamInterface<UploadCase> {};

TEST_P(ContextUploadAttachmentTest, TheImageHoldsTheBufferViewsTexels) {
  const UploadCase& c = GetParam();
  Rc<VexaImage> image = attachmentImage(VK_FORMAT_R8G8B8A8_UNORM, c.extent, c.mips, c.layers);
  // Level 1 of a 32x16 image is 16x8, so SecondLevel has 16 * 8 * 4 = 512 bytes per layer. Sizing
  // by level 0 would ask for four times that.
  const VkExtent3D level = image->mipLevelExtent(c.mip);
  const VkDeviceSize layerBytes = VkDeviceSize(level.width) * level.height * 4;
  VexaAttachment attachment;
  attachment.view = attachmentView(image, c.viewType, c.mip, c.layer, c.layerCount);
  // heldContents counts texels, not bytes: two layers of 512 bytes make 512 / 4 * 2 = 256.
  attachment.bufferView = heldContents(layerBytes / 4 * c.layerCount);

  // Drops what the setup recorded, so that the count below covers the upload alone.
  recorder().clear();
  context().uploadAttachment(attachment);
  const auto copies = recorder().named("vkCmdCopyBufferToImage2");
  // All layers go in one copy command, also in the two-layer case.
  ASSERT_EQ(1u, copies.size()) << recorder().summary();
  // Layer i of the buffer belongs to image layer c.layer + i, as the view's first layer need not
  // be the image's. In TwoOfThreeLayers buffer layers 0 and 1 are compared with image layers 1 and
  // 2.
  for (uint32_t i = 0; i < c.layerCount; i++) {
    EXPECT_EQ(viewBytes(*attachment.bufferView, i * layerBytes, layerBytes),
              readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT, c.mip, c.layer + i))
        << "layer " << c.layer + i;
  }
}

INSTANTIATE_TEST_SUITE_P(Views, ContextUploadAttachmentTest, testing::ValuesIn(UploadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The format also picks the texel format of the buffer view: D32_SFLOAT is held as R32_SFLOAT, the
// other format as itself.
struct DrawCopyCase {
  const char* name;
  VkFormat format;
  VkSampleCountFlagBits samples;
};

// A transfer cannot write these: the upload leaves them to the draw copy.
const DrawCopyCase DrawCopyCases[] = {
    {"Depth", VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_1_BIT},
    {"Multisampled", VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_4_BIT},
};

class ContextUploadDrawCopyTest : public ContextBufferAttachmentTest,
                                  public testing::WithParamInterface<DrawCopyCase> {};

TEST_P(ContextUploadDrawCopyTest, NoTransferCopyIsRecorded) {
  // The upload reports an error for these attachments, so the message is announced before the call
  // that logs it.
  expectErrors("from a buffer needs a draw copy");
  const DrawCopyCase& c = GetParam();
  Rc<VexaImage> image = attachmentImage(c.format, {16, 16, 1}, 1, 1, c.samples);
  VexaAttachment attachment;
  attachment.view = attachmentView(image, VK_IMAGE_VIEW_TYPE_2D, 0, 0, 1);
  attachment.bufferView = heldContents(16 * 16, c.format == VK_FORMAT_D32_SFLOAT ? VK_FORMAT_R32_SFLOAT
                                                                                 : VK_FORMAT_R8G8B8A8_UNORM);
  recorder().clear();
  context().uploadAttachment(attachment);
  // The commands are the whole check; the image's contents are not read back.
  EXPECT_EQ(0u, recorder().count("vkCmdCopyBufferToImage2")) << recorder().summary();
}

INSTANTIATE_TEST_SUITE_P(Targets, ContextUploadDrawCopyTest, testing::ValuesIn(DrawCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Slot 0 has an image view alone, slot 1 stays empty and slot 2 has a buffer view too, so the
// upload has to pass over both kinds of slot before it finds its one copy.
TEST_F(ContextBufferAttachmentTest, UploadAttachmentsCopiesOnlyTheAttachmentsHeldInBuffers) {
  Rc<VexaImage> held = attachmentImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, 1, 1);
  Rc<VexaImage> plain = attachmentImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, 1, 1);
  VexaRenderTargets targets;
  targets.color[0].view = attachmentView(plain, VK_IMAGE_VIEW_TYPE_2D, 0, 0, 1);
  targets.color[2].view = attachmentView(held, VK_IMAGE_VIEW_TYPE_2D, 0, 0, 1);
  targets.color[2].bufferView = heldContents(16 * 16);
  // uploadAttachments takes no argument and works on the context's bound targets, so the targets
  // are bound and the framebuffer updated before the recorder is cleared.
  context().bindRenderTargets(targets, 0);
  context().updateFramebuffer();

  recorder().clear();
  context().uploadAttachments();
  const auto copies = recorder().named("vkCmdCopyBufferToImage2");
  ASSERT_EQ(1u, copies.size()) << recorder().summary();
  EXPECT_EQ(viewBytes(*targets.color[2].bufferView, 0, 16 * 16 * 4), readBack(*held, VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST_F(ContextBufferAttachmentTest, AClearOfAnAttachmentHeldInABufferClearsItsFirstRow) {
  // The view shows the image's blue as red: the buffer, which holds the
  // image's texels, gets the colour the other way round.
  const uint16_t blueAsRed = VK_COMPONENT_SWIZZLE_B | VK_COMPONENT_SWIZZLE_G << 4 | VK_COMPONENT_SWIZZLE_R << 8 |
                             VK_COMPONENT_SWIZZLE_A << 12;
  Rc<VexaImageView> view = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {37, 5, 1}, blueAsRed);
  VexaAttachment attachment;
  attachment.view = view;
  // The buffer holds 64 texels, more than the 37 of the first row and fewer than the image's 37 *
  // 5 = 185. The 27 texels after the row must keep their bytes.
  attachment.bufferView = heldContents(64);
  // Taken before the clear, as the expected result is this copy with one row changed.
  const std::vector<uint8_t> before = bytesOf(*attachment.bufferView->buffer());

  recorder().clear();
  context().clearRenderTarget(attachment, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1.0f, 0.2f, 0.0f, 1.0f), 0);
  // The commands have to be submitted before the buffer is read, and a clear put off until later
  // would turn up here as a rendering pass.
  flush();
  // One compute dispatch writes the buffer.
  EXPECT_EQ(1u, recorder().count("vkCmdDispatch")) << recorder().summary();
  // Nothing is left for the image itself: a deferred clear would have
  // become a pass at the flush.
  EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering"));

  std::vector<uint8_t> expected = before;
  for (size_t i = 0; i < 37; i++) {
    // The clear colour is red 1.0, green 0.2, blue 0. Through the swapped view red is stored in
    // the third byte and blue in the first, which gives 0, 0.2 * 255 = 51, 255 and alpha 255.
    const uint8_t texel[4] = {0, 51, 255, 255};
    std::memcpy(&expected[ViewOffset + i * 4], texel, 4);
  }
  // Comparing every byte also covers the 256 bytes before the view, the rest of the view and the
  // 64 bytes after it.
  EXPECT_EQ(expected, bytesOf(*attachment.bufferView->buffer()));
}

}  // namespace
}  // namespace vexa::test
