// Compute clears of storage image views and buffer views on lavapipe, read
// back, and the clear pipelines behind them.

#include <gtest/gtest.h>

#include <cstring>

#include "backend/builtin/meta_clear_objects.h"
#include "context_fixture.h"

namespace vexa::test {
namespace {

class ContextComputeClear : public ContextTest {
protected:
  // A storage-only image (no attachment usage) and its storage view.
  Rc<VexaImageView> makeStorageView(VkFormat format, VkExtent3D extent, VkImageViewType viewType,
                                    uint32_t layers = 1, VkImageCreateFlags flags = 0) {
    // Without attachment usage the image cannot be cleared in a render pass, which leaves the
    // compute path. The transfer usages serve the copies around the clear, such as the read-back.
    VexaImageCreateInfo info = imageInfo(
        format, extent, VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
        1, layers);
    info.flags = flags;
    info.stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_WRITE_BIT;
    info.layout = VK_IMAGE_LAYOUT_GENERAL;
    info.debugName = "Storage image";
    Rc<VexaImage> image = makeImage(info);
    // The tests rely on this step: texels outside a cleared region are expected to read back as 0.
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    VexaImageViewKey key;
    key.viewType = viewType;
    key.usage = VK_IMAGE_USAGE_STORAGE_BIT;
    key.format = format;
    // Vulkan allows storage access only in GENERAL (or a shared present layout), so the view uses
    // the same layout as the image.
    key.layout = VK_IMAGE_LAYOUT_GENERAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = layers;
    return image->getOrCreateView(key);
  }

  // The dispatches recorded since the recorder was last cleared, as group
  // counts multiplied out.
  std::vector<uint64_t> dispatches() const {
    // A dispatch of 2 x 1 x 1 groups appears as the single number 2, so comparing the whole vector
    // checks both how many dispatches there were and how large each was.
    std::vector<uint64_t> counts;
    for (const RecordedCommand& command : m_recorder->named("vkCmdDispatch"))
      counts.push_back(command.count);
    return counts;
  }

  // Fills the integer member of the colour union, so the bits reach UINT formats as given. Float
  // formats need clearColor() instead, since the union does not convert.
  static VkClearValue clearUint(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    VkClearValue value = {};
    value.color.uint32[0] = r;
    value.color.uint32[1] = g;
    value.color.uint32[2] = b;
    value.color.uint32[3] = a;
    return value;
  }
};

TEST_F(ContextComputeClear, BufferViewClearChangesExactlyItsElements) {
  constexpr uint32_t Elements = 2000;
  Rc<VexaBuffer> buffer = makeBuffer(Elements * 4, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                     "Texel buffer");
  std::memset(buffer->mapAddress(), 0x11, Elements * 4);
  Rc<VexaBufferView> view =
      buffer->getOrCreateView({VK_FORMAT_R32_UINT, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, 0, Elements * 4});

  recorder().clear();
  // First element and count are in elements, not bytes: 100 to 1099 are cleared. 1000 / 64 rounds
  // up to 16 groups, which is 1024 invocations, so the last 24 must write nothing or elements 1100
  // to 1123 would change. The format has one component, so 1, 2 and 3 must not appear anywhere.
  context().clearBufferViewCs(view, 100, 1000, clearUint(0xdeadbeef, 1, 2, 3));
  // 1000 elements in groups of 64.
  EXPECT_EQ(std::vector<uint64_t>{16}, dispatches());
  flush();

  const auto* words = static_cast<const uint32_t*>(buffer->mapAddress());
  // Mismatches are added up so that a broken clear gives one failure instead of up to 2000.
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < Elements; i++)
    wrong += words[i] != (i >= 100 && i < 1100 ? 0xdeadbeefu : 0x11111111u);
  EXPECT_EQ(0u, wrong);
}

// A range past the view is refused whole: cut to 32 bits, element 2^32 + 5
// would land on element 5.
TEST_F(ContextComputeClear, BufferViewRangeOutsideTheViewIsRefused) {
  expectErrors("VexaContext: clearBufferViewCs: Elements [");
  Rc<VexaBuffer> buffer = makeBuffer(256, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, DeviceLocal);
  Rc<VexaBufferView> view =
      buffer->getOrCreateView({VK_FORMAT_R32_UINT, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, 0, 256});
  recorder().clear();
  // The view has 256 / 4 = 64 elements. The first range starts far past it, and {60, 5} ends at
  // 65, one element too far. {64, 0} is empty and ends exactly at the view's end, so it records
  // nothing but is no error either. That is why three calls give two messages.
  for (const auto& [first, count] : {std::pair<VkDeviceSize, VkDeviceSize>{(1ull << 32) + 5, 4}, {60, 5}, {64, 0}})
    context().clearBufferViewCs(view, first, count, clearUint(1, 1, 1, 1));
  EXPECT_EQ(0u, dispatches().size());
  EXPECT_EQ(2u, m_log.count("VexaContext: clearBufferViewCs: Elements ["));
}

TEST_F(ContextComputeClear, StorageImageClearChangesExactlyItsRegion) {
  constexpr VkExtent3D Extent = {24, 16, 1};
  Rc<VexaImageView> view = makeStorageView(VK_FORMAT_R8G8B8A8_UNORM, Extent, VK_IMAGE_VIEW_TYPE_2D);
  recorder().clear();
  // The region covers x 3 to 15 and y 5 to 11. Rounded up that is 2 x 1 groups, or 16 x 8 texels,
  // so the shader has to drop three columns and one row to stay inside.
  context().clearImageView(view, {3, 5, 0}, {13, 7, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1.0f, 0.0f, 1.0f, 1.0f));
  // 13 x 7 texels in groups of 8 x 8.
  EXPECT_EQ(std::vector<uint64_t>{2}, dispatches());
  EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering"));

  const std::vector<uint8_t> bytes = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < Extent.height; y++) {
    for (uint32_t x = 0; x < Extent.width; x++) {
      // The bounds are inclusive: 3 + 13 - 1 = 15 and 5 + 7 - 1 = 11.
      const bool inside = x >= 3 && x <= 15 && y >= 5 && y <= 11;
      // Outside the region alpha is 0 as well, because the image was initialised to zero rather
      // than to opaque black.
      const uint8_t expected[4] = {uint8_t(inside ? 255 : 0), 0, uint8_t(inside ? 255 : 0), uint8_t(inside ? 255 : 0)};
      wrong += std::memcmp(&bytes[(y * Extent.width + x) * 4], expected, 4) != 0;
    }
  }
  EXPECT_EQ(0u, wrong);
}

TEST_F(ContextComputeClear, TwoComponentFormatStoresItsTwoComponents) {
  Rc<VexaImageView> view = makeStorageView(VK_FORMAT_R16G16_SFLOAT, {8, 8, 1}, VK_IMAGE_VIEW_TYPE_2D);
  context().clearImageView(view, {0, 0, 0}, {8, 4, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1.0f, 0.5f, 0.25f, 2.0f));
  const std::vector<uint8_t> bytes = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  uint16_t first[2];
  std::memcpy(first, &bytes[0], 4);
  // 1.0 and 0.5 as 16-bit floats are 0x3c00 and 0x3800. The blue and alpha values have no place in
  // this format and must not spill into the next texel.
  EXPECT_EQ(0x3c00, first[0]);
  EXPECT_EQ(0x3800, first[1]);
  uint16_t untouched[2];
  // Byte 8 * 4 * 4 = 128 is the first texel of row 4, directly below the cleared rows 0 to 3.
  std::memcpy(untouched, &bytes[8 * 4 * 4], 4);
  EXPECT_EQ(0, untouched[0]);
  EXPECT_EQ(0, untouched[1]);
}

TEST_F(ContextComputeClear, ArrayViewDispatchesOneLayerPerZ) {
  Rc<VexaImageView> view = makeStorageView(VK_FORMAT_R32_UINT, {8, 8, 1}, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 4);
  recorder().clear();
  context().clearImageView(view, {0, 0, 0}, {8, 8, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearUint(7, 0, 0, 0));
  // One 8 x 8 group covers a layer, so four layers make 1 x 1 x 4 groups in a single dispatch.
  EXPECT_EQ(std::vector<uint64_t>{4}, dispatches());
  // The last texel (index 63) of the last layer is checked, because it is the first to be missed
  // if the layer count or the extent falls short.
  const std::vector<uint8_t> last = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT, 0, 3);
  uint32_t texel = 0;
  std::memcpy(&texel, &last[63 * 4], 4);
  EXPECT_EQ(7u, texel);
}

// Storage views cannot be cubes: the faces are cleared as a 2D array.
TEST_F(ContextComputeClear, CubeViewIsClearedAsItsFaces) {
  // A cube-compatible image needs square faces and at least six layers, and the flag is required
  // for the cube view type in the key.
  Rc<VexaImageView> view = makeStorageView(VK_FORMAT_R32_UINT, {8, 8, 1}, VK_IMAGE_VIEW_TYPE_CUBE, 6,
                                           VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);

  recorder().clear();
  context().clearImageView(view, {0, 0, 0}, {8, 8, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearUint(9, 0, 0, 0));
  EXPECT_EQ(std::vector<uint64_t>{6}, dispatches());
  // Layer 5 is the last of the six faces, and texel 10 lies at x 2, y 1 inside it.
  const std::vector<uint8_t> face = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT, 0, 5);
  uint32_t texel = 0;
  std::memcpy(&texel, &face[10 * 4], 4);
  EXPECT_EQ(9u, texel);
}

TEST_F(ContextComputeClear, PipelinesAreSharedByKeyAndLayoutsByDescriptorType) {
  VexaMetaClearObjects& objects = device().getMetaClearObjects();
  const VexaMetaClearPipeline a = objects.getClearPipeline({VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM});
  const VexaMetaClearPipeline b = objects.getClearPipeline({VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM});
  const VexaMetaClearPipeline array =
      objects.getClearPipeline({VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R8G8B8A8_UNORM});
  const VexaMetaClearPipeline buffer =
      objects.getClearPipeline({VexaMetaClearBufferViewType, VK_FORMAT_R8G8B8A8_UNORM});
  // This has to be an ASSERT before the comparisons: two null handles would compare equal and make
  // the sharing check pass with no pipeline created.
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), a.pipeline);
  EXPECT_EQ(a.pipeline, b.pipeline);
  EXPECT_NE(a.pipeline, array.pipeline);
  // 2D and 2D array views both bind a storage image and so share a layout. The buffer view binds a
  // texel buffer, which is another descriptor type and needs its own.
  EXPECT_EQ(a.layout, array.layout);
  EXPECT_NE(a.layout, buffer.layout);
}

TEST_F(ContextComputeClear, TeardownDestroysEachPipelineOnceAndNoLayout) {
  spy().wrap<&F::vkDestroyPipeline>();
  spy().wrap<&F::vkDestroyPipelineLayout>();
  {
    // A separate object in its own scope, so its destructor runs before the counts below are read.
    // The four requests hold three different keys, since the first is repeated, hence three
    // destroyed pipelines. The layouts are not destroyed along with it.
    VexaMetaClearObjects objects(&device());
    objects.getClearPipeline({VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32_UINT});
    objects.getClearPipeline({VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32_UINT});
    objects.getClearPipeline({VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_R32_UINT});
    objects.getClearPipeline({VexaMetaClearBufferViewType, VK_FORMAT_R32_UINT});
    EXPECT_EQ(0u, spy().calls<&F::vkDestroyPipeline>());
  }
  EXPECT_EQ(3u, spy().calls<&F::vkDestroyPipeline>());
  EXPECT_EQ(0u, spy().calls<&F::vkDestroyPipelineLayout>());
}

// A pipeline the driver refuses skips its clears without ending the
// command stream: the cache names the shader once, the context says what it
// skipped, and other keys still work.
TEST_F(ContextComputeClear, RefusedPipelineSkipsItsClearsOnly) {
  expectErrors("VexaMetaClearObjects: Failed to create meta_cs_clear_image_2d_r32g32b32a32_sfloat: ");
  expectErrors("VexaContext: clearImageViewCs: ");
  Rc<VexaImageView> refused = makeStorageView(VK_FORMAT_R32G32B32A32_SFLOAT, {8, 8, 1}, VK_IMAGE_VIEW_TYPE_2D);
  Rc<VexaImageView> working = makeStorageView(VK_FORMAT_R32G32_UINT, {8, 8, 1}, VK_IMAGE_VIEW_TYPE_2D);
  spy().wrap<&F::vkCreateComputePipelines>();
  // Only the next creation fails. The refused format must therefore be the first pipeline
  // requested after this line, otherwise the failure would hit another key.
  spy().fail<&F::vkCreateComputePipelines>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);

  recorder().clear();
  // The second round shows that the failure is remembered: it must neither try to create the
  // pipeline again nor repeat either message.
  for (int i = 0; i < 2; i++) {
    EXPECT_NO_THROW(context().clearImageView(refused, {0, 0, 0}, {8, 8, 1}, VK_IMAGE_ASPECT_COLOR_BIT,
                                             clearColor(1, 1, 1, 1)));
  }
  EXPECT_EQ(0u, dispatches().size());
  EXPECT_EQ(1u, m_log.count("err:   VexaMetaClearObjects: Failed to create meta_cs_clear_image_2d_r32g32b32a32_sfloat: "
                            "Failed to create built-in compute pipeline: VK_ERROR_OUT_OF_HOST_MEMORY"));
  EXPECT_EQ(1u, m_log.count("err:   VexaContext: clearImageViewCs: "));
  // Asking the cache directly is a third request for the failed key. It comes before the creation
  // count is checked, so that the count of 1 covers this request too.
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE),
            device().getMetaClearObjects().getClearPipeline({VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT}).pipeline);
  EXPECT_EQ(1u, spy().calls<&F::vkCreateComputePipelines>());

  context().clearImageView(working, {0, 0, 0}, {8, 8, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearUint(5, 6, 0, 0));
  // The recorder was not cleared again, but the refused clears dispatched nothing, so the one
  // dispatch belongs to this clear.
  EXPECT_EQ(1u, dispatches().size());
  const std::vector<uint8_t> bytes = readBack(*working->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  uint32_t texel[2] = {};
  std::memcpy(texel, &bytes[0], 8);
  EXPECT_EQ(5u, texel[0]);
  EXPECT_EQ(6u, texel[1]);
  // Two errors in total, one from the pipeline cache and one from the context. The working clear
  // adds none.
  EXPECT_EQ(2u, m_log.count("err:   "));
}

}  // namespace
}  // namespace vexa::test
