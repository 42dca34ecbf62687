// The Glide draw path against a plain Vulkan program drawing the same
// triangles on the same driver, measured on the calling thread:
//   - ns per grDrawTriangle with unchanged state (raw: copy the vertices
//     into a mapped buffer, one vkCmdDraw);
//   - the same with one state change per triangle (alternating blend
//     functions; raw: alternating between two pipelines);
//   - frames/s of a frame of a clear and 10,000 triangles presented to a
//     640x480 window (Glide: grBufferClear, the draws, grBufferSwap(0);
//     raw: one submit and one present per frame, both without vsync).
// Run by hand on a screen of its own, validation off:
//   VK_INSTANCE_LAYERS= tools/screen-test 640x480 build/win64/tests/glide/glide_draw_benchmark.exe

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backend/device/instance.h"
#include "backend/present/swapchain_choice.h"
#include "context_draw_colour_frag.h"
#include "context_draw_colour_vert.h"
#include "glide/glide_device.h"
#include "glide/glide_swap_chain.h"
#include "glide_draw_targets.h"
#include "support/benchmark_timer.h"
#include "support/win32_test_window.h"
#include "wsi/wsi.h"

namespace {

using namespace vexa;

constexpr uint32_t kTriangles = 10000;
constexpr int kRuns = 5;
constexpr int kFrames = 20;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// A zeroed Vulkan record of its type.
template <typename T>
T Info(VkStructureType type) {
  T info = {};
  info.sType = type;
  return info;
}

struct Figures {
  double unchangedNs;
  double changingNs;
  double framesPerSecond;
};

// Frames per second of frame(), timed until finish() says the last one
// was shown.
template <typename Frame, typename Finish>
double FramesPerSecond(Frame&& frame, Finish&& finish) {
  frame();
  finish();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; i++)
    frame();
  finish();
  return kFrames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Triangles spread over the screen, in Glide window coordinates.
std::vector<test::Glide2xVertex> GlideTriangles() {
  std::vector<test::Glide2xVertex> vertices;
  for (uint32_t i = 0; i < kTriangles; i++) {
    const float x = float(i % 60) * 10.0f + 10.0f;
    const float y = float(i / 60 % 44) * 10.0f + 10.0f;
    vertices.push_back(test::glideVertex(x, y, 255, 0, 0));
    vertices.push_back(test::glideVertex(x + 20.0f, y, 0, 255, 0));
    vertices.push_back(test::glideVertex(x + 10.0f, y + 20.0f, 0, 0, 255));
  }
  return vertices;
}

Figures MeasureGlide() {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  test::enterGlide2xLayout(device.StateMachine());
  if (device.WindowOpen(window.handle(), 7, 0, 0, 0, 2, 1) != 1) {
    std::fprintf(stderr, "no window output\n");
    return {};
  }
  const std::vector<test::Glide2xVertex> v = GlideTriangles();
  const auto settle = [&] {
    device.ExecuteFlush();
    device.SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
    device.Device()->waitForIdle();
  };
  const auto drawAll = [&](bool changeState) {
    for (uint32_t i = 0; i < kTriangles; i++) {
      if (changeState)
        device.StateMachine().SetBlendFunction(i & 1 ? 1 : 4, i & 1 ? 5 : 0, 4, 0);
      device.DrawTriangle(&v[3 * i], &v[3 * i + 1], &v[3 * i + 2]);
    }
  };

  // Only the calls are timed: between runs "vexa-cs" and the GPU catch up.
  const auto timeCalls = [&](bool changeState) {
    double best = 1e30;
    for (int run = 0; run < kRuns; run++) {
      settle();
      best = std::min(best, test::bestNanosecondsPerOperation(kTriangles, 1, [&] { drawAll(changeState); }));
    }
    return best;
  };
  Figures figures = {};
  drawAll(false);
  figures.unchangedNs = timeCalls(false);
  figures.changingNs = timeCalls(true);
  settle();
  device.StateMachine().SetBlendFunction(4, 0, 4, 0);
  GlideSwapChain& swapChain = *device.SwapChain();
  figures.framesPerSecond = FramesPerSecond([&] {
    device.BufferClear(0x00204080, 0, 0);
    drawAll(false);
    device.BufferSwap(0);
  }, [&] { swapChain.FrameSignal()->wait(swapChain.FrameId()); });
  return figures;
}

// The plain program: two pipelines differing in blending, a mapped vertex
// buffer, one command buffer and fence, dynamic rendering straight into
// the acquired image of a swap chain of its own window.
class RawTriangles {
public:
  RawTriangles(const Rc<VexaDevice>& device, HWND window) : m_device(device), m_vk(*device->vkd()) {
    const VkDevice dev = m_vk.device();
    CreateSwapchain(window);

    VexaBufferCreateInfo bufferInfo;
    bufferInfo.size = VkDeviceSize(kTriangles) * 3 * sizeof(Vertex);
    bufferInfo.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    bufferInfo.stages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
    bufferInfo.access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    m_vertices = device->createBuffer(bufferInfo,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);

    auto layoutInfo = Info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    m_vk.vkCreatePipelineLayout(dev, &layoutInfo, nullptr, &m_layout);
    m_pipelines[0] = CreatePipeline(false);
    m_pipelines[1] = CreatePipeline(true);

    auto poolInfo = Info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device->queues().graphics.queueFamily;
    m_vk.vkCreateCommandPool(dev, &poolInfo, nullptr, &m_pool);
    auto allocInfo = Info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocInfo.commandPool = m_pool;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    m_vk.vkAllocateCommandBuffers(dev, &allocInfo, &m_cmd);
    auto fenceInfo = Info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    m_vk.vkCreateFence(dev, &fenceInfo, nullptr, &m_fence);
    auto semaphoreInfo = Info<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    m_vk.vkCreateSemaphore(dev, &semaphoreInfo, nullptr, &m_acquired);
    // One per image: a present may still wait on the previous one.
    m_rendered.resize(m_images.size());
    for (VkSemaphore& semaphore : m_rendered)
      m_vk.vkCreateSemaphore(dev, &semaphoreInfo, nullptr, &semaphore);
  }

  ~RawTriangles() {
    const VkDevice dev = m_vk.device();
    m_vk.vkDeviceWaitIdle(dev);
    for (VkSemaphore semaphore : m_rendered)
      m_vk.vkDestroySemaphore(dev, semaphore, nullptr);
    m_vk.vkDestroySemaphore(dev, m_acquired, nullptr);
    m_vk.vkDestroyFence(dev, m_fence, nullptr);
    m_vk.vkDestroyCommandPool(dev, m_pool, nullptr);
    for (VkPipeline pipeline : m_pipelines)
      m_vk.vkDestroyPipeline(dev, pipeline, nullptr);
    m_vk.vkDestroyPipelineLayout(dev, m_layout, nullptr);
    for (VkImageView view : m_views)
      m_vk.vkDestroyImageView(dev, view, nullptr);
    m_vk.vkDestroySwapchainKHR(dev, m_swapchain, nullptr);
    const VexaInstanceFunctions& vki = *m_device->instance()->vki();
    vki.vkDestroySurfaceKHR(vki.instance(), m_surface, nullptr);
  }

  bool Ready() const { return m_swapchain != VK_NULL_HANDLE; }

  Figures Measure() {
    std::vector<Vertex> source;
    for (const test::Glide2xVertex& g : GlideTriangles())
      source.push_back({g.x / (kWidth / 2.0f) - 1.0f, g.y / (kHeight / 2.0f) - 1.0f,
                        {g.r / 255.0f, g.g / 255.0f, g.b / 255.0f, 1.0f}});
    auto* mapped = static_cast<Vertex*>(m_vertices->mapAddress());

    Figures figures = {};
    const auto drawAll = [&](bool changeState) {
      for (uint32_t i = 0; i < kTriangles; i++) {
        std::memcpy(mapped + 3 * i, &source[3 * i], 3 * sizeof(Vertex));
        if (changeState)
          m_vk.vkCmdBindPipeline(m_cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelines[i & 1]);
        m_vk.vkCmdDraw(m_cmd, 3, 1, 3 * i, 0);
      }
    };
    const auto frame = [&](bool changeState, bool timeRecordingOnly) {
      Begin();
      double ns = 0.0;
      if (timeRecordingOnly)
        ns = test::bestNanosecondsPerOperation(kTriangles, 1, [&] { drawAll(changeState); });
      else
        drawAll(changeState);
      SubmitAndPresent();
      return ns;
    };
    frame(false, false);
    figures.unchangedNs = 1e30;
    figures.changingNs = 1e30;
    for (int run = 0; run < kRuns; run++) {
      figures.unchangedNs = std::min(figures.unchangedNs, frame(false, true));
      figures.changingNs = std::min(figures.changingNs, frame(true, true));
    }
    // Each frame waits for its fence: the next one reuses the buffers.
    figures.framesPerSecond = FramesPerSecond([&] { frame(false, false); }, [] {});
    return figures;
  }

private:
  struct Vertex {
    float x, y;
    float rgba[4];
  };

  // Tearing allowed, as grBufferSwap(0) asks of the Glide side.
  void CreateSwapchain(HWND window) {
    const VexaInstanceFunctions& vki = *m_device->instance()->vki();
    const VkPhysicalDevice adapter = m_device->adapter()->handle();
    const Rc<VexaInstance>& instance = m_device->instance();
    if (wsi::createSurface(window, instance->vkl()->vkGetInstanceProcAddr(), instance->handle(), &m_surface) !=
        VK_SUCCESS)
      return;
    VkBool32 supported = VK_FALSE;
    vki.vkGetPhysicalDeviceSurfaceSupportKHR(adapter, m_device->queues().graphics.queueFamily, m_surface, &supported);
    if (!supported)
      return;
    VkSurfaceCapabilitiesKHR caps = {};
    vki.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter, m_surface, &caps);
    uint32_t count = 0;
    vki.vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, m_surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vki.vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, m_surface, &count, formats.data());
    m_format = formats.empty() ? VK_FORMAT_B8G8R8A8_UNORM : formats[0].format;
    for (const VkSurfaceFormatKHR& format : formats) {
      if (format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM)
        m_format = format.format;
    }
    vki.vkGetPhysicalDeviceSurfacePresentModesKHR(adapter, m_surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vki.vkGetPhysicalDeviceSurfacePresentModesKHR(adapter, m_surface, &count, modes.data());

    auto info = Info<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = m_surface;
    info.minImageCount = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount)
      info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    info.imageFormat = m_format;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = {kWidth, kHeight};
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = pickPresentMode(modes, false, Tristate::Auto);
    info.clipped = VK_TRUE;
    if (m_vk.vkCreateSwapchainKHR(m_vk.device(), &info, nullptr, &m_swapchain) != VK_SUCCESS) {
      m_swapchain = VK_NULL_HANDLE;
      return;
    }
    m_vk.vkGetSwapchainImagesKHR(m_vk.device(), m_swapchain, &count, nullptr);
    m_images.resize(count);
    m_vk.vkGetSwapchainImagesKHR(m_vk.device(), m_swapchain, &count, m_images.data());
    for (VkImage image : m_images) {
      auto viewInfo = Info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      viewInfo.image = image;
      viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
      viewInfo.format = m_format;
      viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkImageView view = VK_NULL_HANDLE;
      m_vk.vkCreateImageView(m_vk.device(), &viewInfo, nullptr, &view);
      m_views.push_back(view);
    }
  }

  VkShaderModule Module(const uint32_t* words, size_t bytes) {
    auto info = Info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = bytes;
    info.pCode = words;
    VkShaderModule module = VK_NULL_HANDLE;
    m_vk.vkCreateShaderModule(m_vk.device(), &info, nullptr, &module);
    return module;
  }

  VkPipeline CreatePipeline(bool blend) {
    const VkShaderModule vs = Module(context_draw_colour_vert, sizeof(context_draw_colour_vert));
    const VkShaderModule fs = Module(context_draw_colour_frag, sizeof(context_draw_colour_frag));
    VkPipelineShaderStageCreateInfo stages[2] = {
        Info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        Info<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "main";
    const VkVertexInputBindingDescription binding = {0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                             {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
    auto input = Info<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 2;
    input.pVertexAttributeDescriptions = attributes;
    auto assembly = Info<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    const VkViewport viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
    const VkRect2D scissor = {{0, 0}, {kWidth, kHeight}};
    auto viewportState = Info<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    auto raster = Info<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.lineWidth = 1.0f;
    auto multisample = Info<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState attachment = {};
    attachment.blendEnable = blend;
    attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.colorWriteMask = 0xF;
    auto blendState = Info<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blendState.attachmentCount = 1;
    blendState.pAttachments = &attachment;
    auto rendering = Info<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &m_format;
    auto info = Info<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blendState;
    info.layout = m_layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    m_vk.vkCreateGraphicsPipelines(m_vk.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    m_vk.vkDestroyShaderModule(m_vk.device(), vs, nullptr);
    m_vk.vkDestroyShaderModule(m_vk.device(), fs, nullptr);
    return pipeline;
  }

  void Begin() {
    m_vk.vkAcquireNextImageKHR(m_vk.device(), m_swapchain, UINT64_MAX, m_acquired, VK_NULL_HANDLE, &m_imageIndex);
    m_vk.vkResetCommandBuffer(m_cmd, 0);
    auto begin = Info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    m_vk.vkBeginCommandBuffer(m_cmd, &begin);
    Transition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    auto color = Info<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = m_views[m_imageIndex];
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.clearValue.color = {{0.125f, 0.25f, 0.5f, 0.0f}};
    auto rendering = Info<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {kWidth, kHeight}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    m_vk.vkCmdBeginRendering(m_cmd, &rendering);
    m_vk.vkCmdBindPipeline(m_cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelines[0]);
    const VkDeviceSize offset = m_vertices->bufferOffset();
    const VkBuffer buffer = m_vertices->handle();
    m_vk.vkCmdBindVertexBuffers(m_cmd, 0, 1, &buffer, &offset);
  }

  // Colour output waits for the acquisition; the present for the output.
  void Transition(VkImageLayout from, VkImageLayout to) {
    auto barrier = Info<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.srcAccessMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT : 0;
    barrier.dstStageMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? VK_PIPELINE_STAGE_2_NONE
                                                                 : VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.dstAccessMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? 0 : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = m_images[m_imageIndex];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto dependency = Info<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    m_vk.vkCmdPipelineBarrier2(m_cmd, &dependency);
  }

  void SubmitAndPresent() {
    m_vk.vkCmdEndRendering(m_cmd);
    Transition(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    m_vk.vkEndCommandBuffer(m_cmd);
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    auto submit = Info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &m_acquired;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &m_cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &m_rendered[m_imageIndex];
    const VkQueue queue = m_device->queues().graphics.queueHandle;
    m_vk.vkQueueSubmit(queue, 1, &submit, m_fence);
    auto present = Info<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &m_rendered[m_imageIndex];
    present.swapchainCount = 1;
    present.pSwapchains = &m_swapchain;
    present.pImageIndices = &m_imageIndex;
    m_vk.vkQueuePresentKHR(queue, &present);
    m_vk.vkWaitForFences(m_vk.device(), 1, &m_fence, VK_TRUE, UINT64_MAX);
    m_vk.vkResetFences(m_vk.device(), 1, &m_fence);
  }

  Rc<VexaDevice> m_device;
  const VexaDeviceFunctions& m_vk;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
  VkFormat m_format = VK_FORMAT_UNDEFINED;
  std::vector<VkImage> m_images;
  std::vector<VkImageView> m_views;
  uint32_t m_imageIndex = 0;
  Rc<VexaBuffer> m_vertices;
  VkPipelineLayout m_layout = VK_NULL_HANDLE;
  VkPipeline m_pipelines[2] = {};
  VkCommandPool m_pool = VK_NULL_HANDLE;
  VkCommandBuffer m_cmd = VK_NULL_HANDLE;
  VkFence m_fence = VK_NULL_HANDLE;
  VkSemaphore m_acquired = VK_NULL_HANDLE;
  std::vector<VkSemaphore> m_rendered;
};

Figures MeasureRaw() {
  // A borderless window covering the 640x480 screen.
  test::TestWindow window(WS_POPUP, 0, {0, 0, LONG(kWidth), LONG(kHeight)});
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = new VexaDevice(instance->getAdapter(0)->createDeviceSetup());
  RawTriangles raw(device, window.handle());
  if (!raw.Ready()) {
    std::fprintf(stderr, "no swap chain for the plain program\n");
    return {};
  }
  return raw.Measure();
}

}  // namespace

int main() {
  const Figures glide = MeasureGlide();
  const Figures raw = MeasureRaw();
  std::printf("%u triangles, best of %d runs; %d frames of %ux%u presented\n", kTriangles, kRuns, kFrames, kWidth,
              kHeight);
  std::printf("                                  Glide        raw    Glide/raw\n");
  std::printf("ns per triangle, unchanged state  %8.1f  %8.1f  %8.2f\n", glide.unchangedNs, raw.unchangedNs,
              glide.unchangedNs / raw.unchangedNs);
  std::printf("ns per triangle, state change     %8.1f  %8.1f  %8.2f\n", glide.changingNs, raw.changingNs,
              glide.changingNs / raw.changingNs);
  std::printf("frames/s, 10,000 triangles        %8.1f  %8.1f  %8.2f\n", glide.framesPerSecond,
              raw.framesPerSecond, glide.framesPerSecond / raw.framesPerSecond);
  return glide.framesPerSecond > 0.0 && raw.framesPerSecond > 0.0 ? 0 : 1;
}
