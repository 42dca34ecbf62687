/*
 * Sets up a device and two shaders for tests of linked and complete pipelines, and draws with
 * whichever a test obtained. A test creates a pipeline from shaders(), asks it for the handle of
 * triangleState(), and passes pipeline, state and handle to drawTriangle, which records, submits,
 * waits and returns the pixels. Whether the handle is optimised decides both the dynamic states
 * and the pipeline layout used for the draw, so all three arguments must belong together. Worker
 * threads are stopped before the device is torn down.
 */
#pragma once

// lavapipe under Wine with the validation layer on and the device's own
// choices: descriptor buffers, graphics pipeline libraries and pipeline
// lifetime tracking. A test skips, saying why, where the libraries are not
// usable. Small shaders: a triangle with vertex colours tinted by push
// data, and two compute shaders, with and without a specialization
// constant. A small harness records what a context would for one draw.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/color_rendering.h"
#include "backend/pipelines/pipeline_layout.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/shaders/spirv_shader.h"
#include "backend/submit/image_barrier.h"
#include "backend/submit/submit_fixture.h"
#include "library_test_frag.h"
#include "library_test_vert.h"
#include "triangle_state.h"
#include "worker_hold.h"
#include "worker_wait.h"

namespace vexa::test {

// Why this device cannot link pipelines from libraries; empty when it can.
inline std::string libraryUnavailableReason(VexaDevice& device) {
  // The first obstacle found is the one reported. What the device lacks is asked first, which
  // leaves the last question to the configuration.
  if (!device.features().extGraphicsPipelineLibrary.graphicsPipelineLibrary)
    return "no graphicsPipelineLibrary feature";
  // Without this property Vulkan demands that interpolation decorations match between the
  // separately compiled vertex and fragment libraries, which cannot be promised when each is built
  // alone.
  if (!device.properties().extGraphicsPipelineLibrary.graphicsPipelineLibraryIndependentInterpolationDecoration)
    return "no independent interpolation decoration";
  if (!device.canUseGraphicsPipelineLibrary())
    return "vexa.enableGraphicsPipelineLibrary is False";
  return std::string();
}

class LibraryPipelineTest : public LavapipeSubmitTest {
protected:
  // Coherent memory needs no flush after the vertices are written and no invalidate before the
  // pixels are read; cached memory makes that read fast.
  static constexpr VkMemoryPropertyFlags HostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                     VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                                     VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  static constexpr uint32_t TargetSize = 16;
  // Where the fragment shader declares its tint, in bytes. The place in a pipeline layout can
  // differ and is looked up for each draw.
  static constexpr uint32_t TintOffset = 32;

  explicit LibraryPipelineTest(const char* options = "") { m_options = options; }

  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the device is used.
    if (HasFatalFailure())
      return;
    const std::string reason = libraryUnavailableReason(device());
    // The skip returns from SetUp before the shaders exist, and googletest then leaves out the
    // test body but still runs TearDown.
    if (!reason.empty())
      GTEST_SKIP() << "graphics pipeline libraries not usable: " << reason;

    VexaShaderCreateInfo fsInfo;
    fsInfo.debugName = "library fragment shader";
    // Bytes 32 to 47, the four floats of the tint that drawTriangle pushes.
    fsInfo.localPushData = {.stages = 0, .alignment = 4, .offset = TintOffset, .size = 16};
    m_vs = spirvShader(library_test_vert, sizeof(library_test_vert), "library vertex shader");
    m_fs = new VexaSpirvShader(fsInfo, VexaSpirvCodeBuffer(uint32_t(sizeof(library_test_frag) / 4u), library_test_frag));
  }

  void TearDown() override {
    // No worker may compile while the device goes.
    m_workerHold.release();
    // There may be no device, since TearDown also runs after a SetUp that failed.
    if (m_device.device)
      manager().stopWorkerThreads();
    // The buffer came from the device, so its reference is dropped before the base takes the
    // device down.
    m_vertices = nullptr;
    LavapipeSubmitTest::TearDown();
  }

  // The size comes in bytes, as sizeof gives it, and is passed on in 32-bit words. Shaders made
  // here declare no push data, which is why the fragment shader is built separately.
  static Rc<VexaShader> spirvShader(const uint32_t* words, size_t bytes, const char* name) {
    VexaShaderCreateInfo info;
    info.debugName = name;
    return new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(bytes / 4u), words));
  }

  VexaPipelineManager& manager() { return device().objects().pipelineManager; }

  // Every call hands out the same two shader objects, which live as long as the fixture refers to
  // them.
  VexaGraphicsShaders shaders() const {
    VexaGraphicsShaders result;
    result.vs = m_vs;
    result.fs = m_fs;
    return result;
  }

  // Position and colour from one binding, with depth clipping.
  static VexaGraphicsPipelineStateInfo triangleState() {
    // The qualification matters: a plain triangleState() would find this member and call itself
    // without end.
    VexaGraphicsPipelineStateInfo state = test::triangleState();
    state.rs = *VexaRasterizerState::pack(true, VK_POLYGON_MODE_FILL, 0, 0, false, 0);
    state.attributeCount = 2;
    // The colour follows two floats of position, so it starts at byte 8; with its 16 bytes a
    // vertex takes 24, the stride bound in drawTriangle.
    state.attributes[1] = *VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8);
    return state;
  }

  // One triangle drawn with `handle`, the pipeline of `state`, into a cleared target;
  // the target's pixels row by row.
  std::vector<uint32_t> drawTriangle(VexaGraphicsPipeline& pipeline, const VexaGraphicsPipelineStateInfo& state,
                                     const VexaGraphicsPipelineHandle& handle) {
    const VexaDeviceFunctions& vk = vkd();
    // Made at the first draw and kept for later ones in the same test.
    if (!m_vertices) {
      struct Vertex {
        float x, y, r, g, b, a;
      };
      const Vertex vertices[3] = {{-0.8f, -0.8f, 1, 0, 0, 1}, {0.8f, -0.6f, 0, 1, 0, 1}, {0.0f, 0.9f, 0, 0, 1, 1}};
      m_vertices = makeBuffer(sizeof(vertices), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, HostMemory);
      std::memcpy(m_vertices->mapAddress(), vertices, sizeof(vertices));
    }

    // The colour attachment is also a transfer source, because the pixels are read back through a
    // copy.
    VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {TargetSize, TargetSize, 1},
                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    Rc<VexaImage> image = makeImage(info);
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.format = VK_FORMAT_R8G8B8A8_UNORM;
    key.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    key.mipCount = 1;
    key.layerCount = 1;
    Rc<VexaImageView> view = image->getOrCreateView(key);
    // 16 * 16 pixels of 4 bytes, 1024 in all, without gaps between rows.
    Rc<VexaBuffer> readback = makeBuffer(TargetSize * TargetSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, HostMemory);

    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(++m_trackingId);
    VkCommandBuffer cmd = list->getCmdBuffer(VexaCmdBuffer::Graphics);
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The image may use another layout than the one asked for, so the barriers and the rendering
    // must all take the layout that pickLayout returns.
    const VkImageLayout attachmentLayout = image->pickLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // The old layout is UNDEFINED because the clear replaces whatever the new image holds.
    recordImageBarrier(*list, VexaCmdBuffer::Graphics,
                       imageBarrier(image->handle(), range, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                                    VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, attachmentLayout));

    test::beginColorRendering(vk, cmd, view->getHandle()->image.imageView, attachmentLayout, VK_ATTACHMENT_LOAD_OP_CLEAR,
                              {TargetSize, TargetSize});

    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, handle.handle);
    // Done after the bind and from the same handle: a handle that is not optimised is a linked
    // pipeline and has the dynamic states of the libraries.
    setDynamicStates(cmd, dynamicStates(pipeline, state, !handle.isOptimized));
    const VkDeviceSize offset = m_vertices->bufferOffset();
    const VkDeviceSize stride = 24;
    const VkBuffer buffer = m_vertices->handle();
    // The stride is given here because it is dynamic state in the pipelines.
    vk.vkCmdBindVertexBuffers2(cmd, 0, 1, &buffer, &offset, nullptr, &stride);

    // The layout the bound pipeline was made with places the tint.
    const VexaLayoutKind kind = handle.isOptimized ? VexaLayoutKind::Complete : VexaLayoutKind::Independent;
    const VexaPipelineLayout* layout = pipeline.getBindings().getPipelineLayout(kind);
    // Turns the shader's own offset of 32 into the offset in the layout chosen above. The two
    // kinds of layout may place the same data differently, so an offset from one must not be
    // pushed through the other.
    const uint32_t tintAt =
        pipeline.getBindings().getBindingMap(kind).findPushDataOffset(VK_SHADER_STAGE_FRAGMENT_BIT, TintOffset);
    const float tint[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    vk.vkCmdPushConstants(cmd, layout->getPipelineLayout(), layout->getPushDataStages(), tintAt, sizeof(tint), tint);
    vk.vkCmdDraw(cmd, 3, 1, 0, 0);
    vk.vkCmdEndRendering(cmd);

    // Recorded after rendering has ended, since a layout transition is not allowed inside it. It
    // makes the colour writes visible to the copy.
    recordImageBarrier(*list, VexaCmdBuffer::Graphics,
                       imageBarrier(image->handle(), range, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, attachmentLayout,
                                    VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                                    image->pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)));
    // Row length and image height stay 0, which means tightly packed: 64 bytes a row. The buffer
    // may be a slice of a larger one, hence the offset.
    VkBufferImageCopy region = {};
    region.bufferOffset = readback->sliceInfo().offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {TargetSize, TargetSize, 1};
    vk.vkCmdCopyImageToBuffer(cmd, image->handle(), image->pickLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
                              readback->handle(), 1, &region);
    list->trackResource(image.ptr(), VexaAccess::Write);
    list->trackResource(m_vertices.ptr(), VexaAccess::Read);
    list->trackResource(readback.ptr(), VexaAccess::Write);
    Rc<sync::Fence> done = new sync::Fence();
    // Queued before the submission is finalised, so that the signal goes out with this list.
    list->queueSignal(done, 1);
    list->finalizeSubmission();
    EXPECT_EQ(VK_SUCCESS, submit(list));
    // The memory belongs to the GPU until the fence reaches 1; reading the pixels earlier could
    // return old contents.
    done->wait(1);

    std::vector<uint32_t> pixels(TargetSize * TargetSize);
    // Red comes first in memory, so on a little-endian machine it is the lowest byte of each word.
    std::memcpy(pixels.data(), readback->mapAddress(), pixels.size() * sizeof(uint32_t));
    return pixels;
  }

  // The dynamic states of the bound pipeline, as a context chooses them:
  // those of the four libraries for a linked pipeline, the complete key's
  // own for a complete one. Setting any other is an error.
  std::vector<VkDynamicState> dynamicStates(const VexaGraphicsPipeline& pipeline,
                                            const VexaGraphicsPipelineStateInfo& state, bool linked) {
    if (!linked) {
      // Built from the same state and flags as the complete pipeline, so the list matches it. The
      // array lives inside this local object and is copied out before the function returns.
      const VexaGraphicsPipelineDynamicState complete({}, state, pipeline.getFlags());
      return {complete.dyStates, complete.dyStates + complete.dyInfo.dynamicStateCount};
    }
    // A linked pipeline leaves these states dynamic whatever the key says, so all of them have to
    // be set before the draw.
    std::vector<VkDynamicState> result = {
        VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT,   VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT,
        VK_DYNAMIC_STATE_DEPTH_BIAS,            VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,
        VK_DYNAMIC_STATE_CULL_MODE,             VK_DYNAMIC_STATE_FRONT_FACE,
        VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,     VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,      VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
        VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,    VK_DYNAMIC_STATE_STENCIL_REFERENCE,
        VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,   VK_DYNAMIC_STATE_STENCIL_OP};
    // These additions depend on device features: the state is dynamic only where the device
    // supports it, and setting it elsewhere would be invalid.
    if (device().features().extExtendedDynamicState3.extendedDynamicState3DepthClipEnable)
      result.push_back(VK_DYNAMIC_STATE_DEPTH_CLIP_ENABLE_EXT);
    if (device().features().core.features.depthBounds) {
      // The enable and the range are separate dynamic states, and both depend on the one feature.
      result.push_back(VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE);
      result.push_back(VK_DYNAMIC_STATE_DEPTH_BOUNDS);
    }
    if (device().supportsSampleLocations(0))
      result.push_back(VK_DYNAMIC_STATE_SAMPLE_LOCATIONS_ENABLE_EXT);
    return result;
  }

  // Sets only the states listed, with values that leave the triangle alone: a viewport and scissor
  // over the whole target, no culling, and depth, stencil and bias off. They suit triangleState();
  // a key that relies on depth or stencil would not get its own values here.
  void setDynamicStates(VkCommandBuffer cmd, const std::vector<VkDynamicState>& states) {
    const VexaDeviceFunctions& vk = vkd();
    const VkViewport viewport = {0, 0, float(TargetSize), float(TargetSize), 0, 1};
    const VkRect2D scissor = {{0, 0}, {TargetSize, TargetSize}};
    const VkStencilFaceFlags faces = VK_STENCIL_FACE_FRONT_AND_BACK;
    for (VkDynamicState state : states) {
      switch (state) {
        case VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT: vk.vkCmdSetViewportWithCount(cmd, 1, &viewport); break;
        case VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT: vk.vkCmdSetScissorWithCount(cmd, 1, &scissor); break;
        case VK_DYNAMIC_STATE_DEPTH_BIAS: vk.vkCmdSetDepthBias(cmd, 0, 0, 0); break;
        case VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE: vk.vkCmdSetDepthBiasEnable(cmd, VK_FALSE); break;
        // Without culling the front face set next does not affect which triangles are drawn.
        case VK_DYNAMIC_STATE_CULL_MODE: vk.vkCmdSetCullMode(cmd, VK_CULL_MODE_NONE); break;
        case VK_DYNAMIC_STATE_FRONT_FACE: vk.vkCmdSetFrontFace(cmd, VK_FRONT_FACE_COUNTER_CLOCKWISE); break;
        // Agrees with the depth clipping that triangleState() asks for, so linked and complete
        // pipelines clip alike.
        case VK_DYNAMIC_STATE_DEPTH_CLIP_ENABLE_EXT: vk.vkCmdSetDepthClipEnableEXT(cmd, VK_TRUE); break;
        case VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE: vk.vkCmdSetDepthTestEnable(cmd, VK_FALSE); break;
        case VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE: vk.vkCmdSetDepthWriteEnable(cmd, VK_FALSE); break;
        // The test is disabled, yet the compare operation must still be set, because a dynamic
        // state without a value is an error at the draw.
        case VK_DYNAMIC_STATE_DEPTH_COMPARE_OP: vk.vkCmdSetDepthCompareOp(cmd, VK_COMPARE_OP_ALWAYS); break;
        case VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE: vk.vkCmdSetStencilTestEnable(cmd, VK_FALSE); break;
        case VK_DYNAMIC_STATE_STENCIL_OP:
          vk.vkCmdSetStencilOp(cmd, faces, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP,
                               VK_COMPARE_OP_ALWAYS);
          break;
        case VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK: vk.vkCmdSetStencilCompareMask(cmd, faces, 0xff); break;
        case VK_DYNAMIC_STATE_STENCIL_WRITE_MASK: vk.vkCmdSetStencilWriteMask(cmd, faces, 0xff); break;
        case VK_DYNAMIC_STATE_STENCIL_REFERENCE: vk.vkCmdSetStencilReference(cmd, faces, 0); break;
        case VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE: vk.vkCmdSetDepthBoundsTestEnable(cmd, VK_FALSE); break;
        case VK_DYNAMIC_STATE_DEPTH_BOUNDS: vk.vkCmdSetDepthBounds(cmd, 0.0f, 1.0f); break;
        case VK_DYNAMIC_STATE_SAMPLE_LOCATIONS_ENABLE_EXT: vk.vkCmdSetSampleLocationsEnableEXT(cmd, VK_FALSE); break;
        // Other states pass through silently, so a dynamic state added to the lists needs a case
        // here or it stays unset.
        default:  // the vertex strides come with the vertex buffer
          break;
      }
    }
  }

  // Null until SetUp has found the libraries usable.
  Rc<VexaShader> m_vs;
  Rc<VexaShader> m_fs;
  Rc<VexaBuffer> m_vertices;
  // Lets a test hold the background compiles; TearDown releases it before it stops the workers.
  test::WorkerHold m_workerHold;
};

}  // namespace vexa::test
