/*
 * Sets up a device and a window, then drives one frame at a time through a swap chain with raw
 * Vulkan calls. RawProgramHost supplies the device and the window handle that RawVulkanWindow
 * needs, and RawPipelineDesc carries the shaders, vertex layout, blend state and layout that
 * CreatePipeline turns into a pipeline. A frame is Begin, then the caller's draws into the
 * returned command buffer, then SubmitAndPresent, in strict alternation. Both halves share the
 * image index that Begin acquires. Check Ready before the first frame, because construction
 * reports a failed swap chain in no other way.
 */
#pragma once

// The plain Vulkan program the Glide benchmarks measure themselves
// against: a swap chain of its own on a window, one command buffer and
// fence, dynamic rendering straight into the acquired image, and
// pipelines made from a short description.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "backend/present/swapchain_choice.h"
#include "support/win32_test_window.h"
#include "wsi/wsi.h"

namespace vexa::test {

// A zeroed Vulkan record of its type.
template <typename T>
T vkInfo(VkStructureType type) {
  // Zeroing leaves pNext null and every flag, count and handle at zero, so callers set only the
  // fields that differ from that.
  T info = {};
  info.sType = type;
  return info;
}

// What differs between the plain programs' pipelines; the rest is one
// colour attachment without depth, triangles, a fixed viewport.
struct RawPipelineDesc {
  // The arrays are taken by reference so that their sizes survive: sizeof yields the shader size
  // in bytes, for example 400 for 100 words, while B and A become the vertex input counts. Only
  // pointers are kept, so all four arrays must outlive the CreatePipeline call that reads them.
  template <size_t V, size_t F, size_t B, size_t A>
  RawPipelineDesc(const uint32_t (&vertex)[V], const uint32_t (&fragment)[F],
                  const VkVertexInputBindingDescription (&bindings)[B],
                  const VkVertexInputAttributeDescription (&attributes)[A], VkPipelineLayout pipelineLayout)
      : vertexCode(vertex), vertexBytes(sizeof(vertex)), fragmentCode(fragment), fragmentBytes(sizeof(fragment)),
        layout(pipelineLayout) {
    vertexInput.vertexBindingDescriptionCount = uint32_t(B);
    vertexInput.pVertexBindingDescriptions = bindings;
    vertexInput.vertexAttributeDescriptionCount = uint32_t(A);
    vertexInput.pVertexAttributeDescriptions = attributes;
    // Writes all four channels with blending off, since the rest of the record is zero. A caller
    // may change the blend or vertex input between constructing the description and passing it to
    // CreatePipeline.
    blend.colorWriteMask = 0xF;
  }

  const uint32_t* vertexCode;
  size_t vertexBytes;
  const uint32_t* fragmentCode;
  size_t fragmentBytes;
  VkPipelineVertexInputStateCreateInfo vertexInput =
      vkInfo<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  VkPipelineColorBlendAttachmentState blend = {};
  VkPipelineLayout layout;
};

// A borderless window covering the screen and a device of its own, on
// which a plain program draws.
struct RawProgramHost {
  // The initialisers run in the order the members are declared: the device is made from adapter 0
  // of the instance, so the instance must be declared before it. Destruction runs the other way,
  // releasing this struct's device reference first and the window last.
  explicit RawProgramHost(VkExtent2D extent)
      : window(WS_POPUP, 0, {0, 0, LONG(extent.width), LONG(extent.height)}),
        instance(new VexaInstance(0)),
        device(new VexaDevice(instance->getAdapter(0)->createDeviceSetup())) {}

  TestWindow window;
  Rc<VexaInstance> instance;
  Rc<VexaDevice> device;
};

class RawVulkanWindow {
public:
  // With `vsync` it presents as grBufferSwap(1) asks of the Glide side.
  RawVulkanWindow(const Rc<VexaDevice>& device, HWND window, VkExtent2D extent, bool vsync = false)
      : m_device(device), m_vk(*device->vkd()), m_extent(extent) {
    const VkDevice dev = m_vk.device();
    // Comes first because the semaphores below are counted from m_images. If it returns early,
    // that list is empty, m_rendered stays empty too, and the remaining objects are still created.
    CreateSwapchain(window, vsync);
    auto poolInfo = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Lets Begin reset the single command buffer by itself instead of resetting the whole pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device->queues().graphics.queueFamily;
    m_vk.vkCreateCommandPool(dev, &poolInfo, nullptr, &m_pool);
    auto allocInfo = vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocInfo.commandPool = m_pool;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    m_vk.vkAllocateCommandBuffers(dev, &allocInfo, &m_cmd);
    auto fenceInfo = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // Created unsignalled, because the first wait on it comes after the first submit; Begin never
    // waits on it.
    m_vk.vkCreateFence(dev, &fenceInfo, nullptr, &m_fence);
    auto semaphoreInfo = vkInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    m_vk.vkCreateSemaphore(dev, &semaphoreInfo, nullptr, &m_acquired);
    // One per image: a present may still wait on the previous one.
    m_rendered.resize(m_images.size());
    for (VkSemaphore& semaphore : m_rendered)
      m_vk.vkCreateSemaphore(dev, &semaphoreInfo, nullptr, &semaphore);
  }

  // Idles the device first, since nothing may be destroyed while the queue still uses it. The
  // views go before the swap chain that owns their images, and the swap chain before its surface.
  // Vulkan ignores null handles in these destroy calls, so a window whose swap chain failed is
  // torn down by the same path.
  ~RawVulkanWindow() {
    const VkDevice dev = m_vk.device();
    m_vk.vkDeviceWaitIdle(dev);
    for (VkSemaphore semaphore : m_rendered)
      m_vk.vkDestroySemaphore(dev, semaphore, nullptr);
    m_vk.vkDestroySemaphore(dev, m_acquired, nullptr);
    m_vk.vkDestroyFence(dev, m_fence, nullptr);
    // Also frees m_cmd, which was allocated from this pool.
    m_vk.vkDestroyCommandPool(dev, m_pool, nullptr);
    for (VkPipeline pipeline : m_pipelines)
      m_vk.vkDestroyPipeline(dev, pipeline, nullptr);
    for (VkImageView view : m_views)
      m_vk.vkDestroyImageView(dev, view, nullptr);
    m_vk.vkDestroySwapchainKHR(dev, m_swapchain, nullptr);
    const VexaInstanceFunctions& vki = *m_device->instance()->vki();
    vki.vkDestroySurfaceKHR(vki.instance(), m_surface, nullptr);
  }

  RawVulkanWindow(const RawVulkanWindow&) = delete;
  RawVulkanWindow& operator=(const RawVulkanWindow&) = delete;

  bool Ready() const { return m_swapchain != VK_NULL_HANDLE; }
  const VexaDeviceFunctions& vk() const { return m_vk; }
  VkCommandBuffer cmd() const { return m_cmd; }

  // Created as a game would create it; destroyed with the window.
  VkPipeline CreatePipeline(const RawPipelineDesc& desc) {
    // The modules are needed only while the pipeline is being created, so they are destroyed right
    // after it.
    const VkShaderModule vs = Module(desc.vertexCode, desc.vertexBytes);
    const VkShaderModule fs = Module(desc.fragmentCode, desc.fragmentBytes);
    VkPipelineShaderStageCreateInfo stages[2] = {
        vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        vkInfo<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "main";
    auto assembly =
        vkInfo<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Viewport and scissor are baked in from m_extent as no dynamic state is declared, so draws
    // need not set them, and the pipeline suits only this window's size.
    const VkViewport viewport = {0, 0, float(m_extent.width), float(m_extent.height), 0, 1};
    const VkRect2D scissor = {{0, 0}, m_extent};
    auto viewportState = vkInfo<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;
    // The zeroed fields mean filled polygons, no culling and no depth bias. The line width has to
    // be set because zero is not a valid width without the wide lines feature.
    auto raster =
        vkInfo<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.lineWidth = 1.0f;
    auto multisample =
        vkInfo<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    auto blendState = vkInfo<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blendState.attachmentCount = 1;
    blendState.pAttachments = &desc.blend;
    // Stands in for a render pass: the format chained through pNext must match the view that Begin
    // renders into, and both come from m_format.
    auto rendering = vkInfo<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &m_format;
    auto info = vkInfo<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &desc.vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blendState;
    info.layout = desc.layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // No pipeline cache is passed. The pipeline handle starts as null and the result code is not
    // returned, so a null return value is how a caller sees failure.
    m_vk.vkCreateGraphicsPipelines(m_vk.device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    m_vk.vkDestroyShaderModule(m_vk.device(), vs, nullptr);
    m_vk.vkDestroyShaderModule(m_vk.device(), fs, nullptr);
    m_pipelines.push_back(pipeline);
    return pipeline;
  }

  // Acquires an image and begins rendering into it, cleared.
  VkCommandBuffer Begin() {
    // Blocks without a timeout until an image index is available. The image itself may still be in
    // use by the presentation engine until m_acquired signals, which is why the submit waits on
    // that semaphore.
    m_vk.vkAcquireNextImageKHR(m_vk.device(), m_swapchain, UINT64_MAX, m_acquired, VK_NULL_HANDLE, &m_imageIndex);
    // Valid because SubmitAndPresent has already waited for the previous submission to finish.
    m_vk.vkResetCommandBuffer(m_cmd, 0);
    auto begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    m_vk.vkBeginCommandBuffer(m_cmd, &begin);
    // The undefined old layout discards what the image held, which costs nothing here as the
    // attachment is cleared on load. It also makes the first use of an image the same as later
    // ones.
    Transition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    auto color = vkInfo<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = m_views[m_imageIndex];
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.clearValue.color = {{0.125f, 0.25f, 0.5f, 0.0f}};
    auto rendering = vkInfo<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, m_extent};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    m_vk.vkCmdBeginRendering(m_cmd, &rendering);
    return m_cmd;
  }

  // Ends the frame, submits and presents it, and waits for its fence: the
  // next frame reuses the command buffer.
  void SubmitAndPresent() {
    // Rendering must end before the barrier below, since the layout of an attachment cannot be
    // changed inside a rendering scope.
    m_vk.vkCmdEndRendering(m_cmd);
    Transition(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    m_vk.vkEndCommandBuffer(m_cmd);
    // Only colour output is held back until the image is acquired; vertex work may start earlier.
    // The first barrier in Begin uses the same stage as its source, so the layout change also
    // falls after the wait.
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    auto submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &m_acquired;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &m_cmd;
    submit.signalSemaphoreCount = 1;
    // Picked by image index, not by frame: with three images and index 2 acquired, this signals
    // m_rendered[2] and the present below waits on the same one. An image that is acquired again
    // has left its earlier present, so its semaphore is free for reuse.
    submit.pSignalSemaphores = &m_rendered[m_imageIndex];
    const VkQueue queue = m_device->queues().graphics.queueHandle;
    m_vk.vkQueueSubmit(queue, 1, &submit, m_fence);
    auto present = vkInfo<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &m_rendered[m_imageIndex];
    present.swapchainCount = 1;
    present.pSwapchains = &m_swapchain;
    present.pImageIndices = &m_imageIndex;
    m_vk.vkQueuePresentKHR(queue, &present);
    // Keeps at most one frame in flight. Once the fence signals, m_cmd has finished and the wait
    // on m_acquired has completed, so the next Begin can reuse both. The reset then leaves the
    // fence unsignalled, as the next submit requires.
    m_vk.vkWaitForFences(m_vk.device(), 1, &m_fence, VK_TRUE, UINT64_MAX);
    m_vk.vkResetFences(m_vk.device(), 1, &m_fence);
  }

private:
  // Without vsync tearing is allowed, as grBufferSwap(0) asks of the Glide side.
  void CreateSwapchain(HWND window, bool vsync) {
    const VexaInstanceFunctions& vki = *m_device->instance()->vki();
    const VkPhysicalDevice adapter = m_device->adapter()->handle();
    const Rc<VexaInstance>& instance = m_device->instance();
    if (wsi::createSurface(window, instance->vkl()->vkGetInstanceProcAddr(), instance->handle(), &m_surface) !=
        VK_SUCCESS)
      return;
    VkBool32 supported = VK_FALSE;
    // Asks about the graphics family because SubmitAndPresent uses that one queue for both
    // rendering and presenting.
    vki.vkGetPhysicalDeviceSurfaceSupportKHR(adapter, m_device->queues().graphics.queueFamily, m_surface, &supported);
    if (!supported)
      return;
    VkSurfaceCapabilitiesKHR caps = {};
    vki.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter, m_surface, &caps);
    uint32_t count = 0;
    vki.vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, m_surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vki.vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, m_surface, &count, formats.data());
    // Falls back to the first listed format, or to BGRA8 if the list is empty. The loop does not
    // stop at a match, so the last 8-bit UNORM entry wins: a list holding BGRA8 and then RGBA8
    // gives RGBA8.
    m_format = formats.empty() ? VK_FORMAT_B8G8R8A8_UNORM : formats[0].format;
    for (const VkSurfaceFormatKHR& format : formats) {
      if (format.format == VK_FORMAT_B8G8R8A8_UNORM || format.format == VK_FORMAT_R8G8B8A8_UNORM)
        m_format = format.format;
    }
    vki.vkGetPhysicalDeviceSurfacePresentModesKHR(adapter, m_surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vki.vkGetPhysicalDeviceSurfacePresentModesKHR(adapter, m_surface, &count, modes.data());

    auto info = vkInfo<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = m_surface;
    // Asks for two images, or more if the surface demands it, then caps the number at the maximum;
    // a maximum of zero means no limit. A range of 1 to 8 gives 2, 3 to 8 gives 3, and 1 to 1
    // gives 1.
    info.minImageCount = std::max(caps.minImageCount, 2u);
    if (caps.maxImageCount)
      info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    info.imageFormat = m_format;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = m_extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = pickPresentMode(modes, vsync, Tristate::Auto);
    info.clipped = VK_TRUE;
    if (m_vk.vkCreateSwapchainKHR(m_vk.device(), &info, nullptr, &m_swapchain) != VK_SUCCESS) {
      m_swapchain = VK_NULL_HANDLE;
      return;
    }
    // The driver may create more images than were requested, so the real count is read back and
    // sizes the images, the views and the per-image semaphores.
    m_vk.vkGetSwapchainImagesKHR(m_vk.device(), m_swapchain, &count, nullptr);
    m_images.resize(count);
    m_vk.vkGetSwapchainImagesKHR(m_vk.device(), m_swapchain, &count, m_images.data());
    for (VkImage image : m_images) {
      auto viewInfo = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      viewInfo.image = image;
      viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
      viewInfo.format = m_format;
      viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkImageView view = VK_NULL_HANDLE;
      m_vk.vkCreateImageView(m_vk.device(), &viewInfo, nullptr, &view);
      m_views.push_back(view);
    }
  }

  // The size is in bytes although the code is in words, as Vulkan expects. The caller owns the
  // module and destroys it.
  VkShaderModule Module(const uint32_t* words, size_t bytes) {
    auto info = vkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = bytes;
    info.pCode = words;
    VkShaderModule module = VK_NULL_HANDLE;
    m_vk.vkCreateShaderModule(m_vk.device(), &info, nullptr, &module);
    return module;
  }

  // Colour output waits for the acquisition; the present for the output.
  void Transition(VkImageLayout from, VkImageLayout to) {
    auto barrier = vkInfo<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.srcAccessMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT : 0;
    barrier.dstStageMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? VK_PIPELINE_STAGE_2_NONE
                                                                 : VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.dstAccessMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? 0 : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // No ownership transfer takes place, as one queue family both renders and presents the image.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = m_images[m_imageIndex];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto dependency = vkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    m_vk.vkCmdPipelineBarrier2(m_cmd, &dependency);
  }

  // Holds a reference for the window's whole life, which the destructor relies on when it calls
  // through m_vk and reaches the instance.
  Rc<VexaDevice> m_device;
  const VexaDeviceFunctions& m_vk;
  VkExtent2D m_extent;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
  VkFormat m_format = VK_FORMAT_UNDEFINED;
  // Owned by the swap chain, so they are never destroyed one by one; m_views and m_rendered run
  // parallel to this list and share its index.
  std::vector<VkImage> m_images;
  std::vector<VkImageView> m_views;
  // Written by the acquire in Begin and read by Transition and SubmitAndPresent until the frame is
  // presented.
  uint32_t m_imageIndex = 0;
  std::vector<VkPipeline> m_pipelines;
  VkCommandPool m_pool = VK_NULL_HANDLE;
  VkCommandBuffer m_cmd = VK_NULL_HANDLE;
  VkFence m_fence = VK_NULL_HANDLE;
  VkSemaphore m_acquired = VK_NULL_HANDLE;
  std::vector<VkSemaphore> m_rendered;
};

}  // namespace vexa::test
