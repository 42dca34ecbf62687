/*
 * Checks which command buffer the context picks for clear passes and buffer copies, and that the
 * data is right wherever they ran. Work on a resource the current list has not used may go into
 * Init, ahead of Graphics. After an earlier use it must either keep its order in Graphics or, for
 * a whole buffer write, move to new storage. Each case therefore flushes first, so that setup does
 * not count as a use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;


class ContextCmdBufferChoiceTest : public test::ContextTest {
protected:
  // EXPECT does not stop the test, so an empty list returns -2 here instead of reading a missing
  // element.
  int32_t kindOfOnly(const char* name) const {
    const std::vector<RecordedCommand> commands = m_recorder->named(name);
    EXPECT_EQ(1u, commands.size()) << m_recorder->summary();
    return commands.empty() ? -2 : commands[0].kind;
  }
};

// lavapipe keeps every image in GENERAL, so only the subresource count and
// the list's earlier uses decide.
TEST_F(ContextCmdBufferChoiceTest, ClearPassesRunAheadOnlyForUntouchedSingleSubresourceColourImages) {
  struct Case {
    const char* name;
    uint32_t layers;
    bool readFirst;
    VexaCmdBuffer kind;
  };
  for (const Case& c : {Case{"untouched", 1, false, VexaCmdBuffer::Init},
                        Case{"read earlier in the list", 1, true, VexaCmdBuffer::Graphics},
                        Case{"two layers", 2, false, VexaCmdBuffer::Graphics}}) {
    Rc<VexaImage> image = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1},
                                              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                              1, c.layers));
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    Rc<VexaImageView> view = targetViewOf(image);
    Rc<VexaBuffer> sink = makeBuffer(256, TransferUsage, HostMemory);
    flush();
    recorder().clear();
    // This copy must see the contents from before the clear, so a clear pass moved ahead of it
    // would corrupt the sink.
    if (c.readFirst) {
      context().copyImageToBuffer(*sink, 0, 0, 0, VK_FORMAT_UNDEFINED, *image,
                                  {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {8, 8, 1});
    }
    context().deferClear(view, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1.0f, 0.0f, 0.0f, 1.0f));
    // deferClear() only notes the clear; this call records its pass.
    context().flushClears(false);
    EXPECT_EQ(int32_t(c.kind), kindOfOnly("vkCmdBeginRendering")) << c.name;
    const std::vector<uint8_t> texels = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 255}), std::vector<uint8_t>(texels.begin(), texels.begin() + 4))
        << c.name;
  }
}

// Renaming beats waiting inside a pass, where waiting would split it; a
// 20 KiB write is worth a rename only there.
TEST_F(ContextCmdBufferChoiceTest, WholeWritesOfUsedBuffersWaitOutsidePassesAndRenameInside) {
  constexpr VkDeviceSize Size = 20 * 1024;
  for (const bool inPass : {false, true}) {
    Rc<VexaBuffer> source = makeBuffer(Size, TransferUsage, HostMemory);
    // Each round uses its own byte, so a result from the wrong source cannot pass.
    std::memset(source->mapAddress(), inPass ? 0x5a : 0x3c, Size);
    Rc<VexaBuffer> target = makeBuffer(Size, TransferUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Renaming swaps the storage, so a buffer that cannot be relocated would make the second round
    // meaningless.
    ASSERT_TRUE(target->isRelocatable());
    Rc<VexaBuffer> sink = makeBuffer(Size, TransferUsage, HostMemory);
    flush();
    recorder().clear();

    // Reading 16 bytes is enough to mark the target as used in this list.
    context().copyBuffer(*sink, 0, *target, 0, 16);
    if (inPass) {
      context().updateFramebuffer();
      context().startRenderPass();
    }
    const VexaResourceAllocation* before = target->storage().ptr();
    recorder().clear();
    // The write replaces the whole buffer, so nothing in the old storage has to be kept when it is
    // renamed.
    context().copyBuffer(*target, 0, *source, 0, Size);
    const std::vector<RecordedCommand> copies = recorder().named("vkCmdCopyBuffer2");
    ASSERT_EQ(1u, copies.size()) << recorder().summary();
    if (inPass) {
      EXPECT_NE(before, target->storage().ptr());
      EXPECT_EQ(int32_t(VexaCmdBuffer::Init), copies[0].kind);
      EXPECT_TRUE(context().flags().test(VexaContextFlag::RenderPassActive));
    } else {
      EXPECT_EQ(before, target->storage().ptr());
      EXPECT_EQ(int32_t(VexaCmdBuffer::Graphics), copies[0].kind);
    }
    // This read must follow the rename and use the target's current storage.
    context().copyBuffer(*sink, 0, *target, 0, Size);
    flush();
    EXPECT_EQ(std::vector<uint8_t>(Size, inPass ? 0x5a : 0x3c),
              std::vector<uint8_t>(static_cast<uint8_t*>(sink->mapAddress()),
                                   static_cast<uint8_t*>(sink->mapAddress()) + Size))
        << (inPass ? "in a pass" : "outside a pass");
  }
}

}  // namespace
}  // namespace vexa
