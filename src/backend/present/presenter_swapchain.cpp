/*
 * Builds and tears down the swap chain together with what hangs on it: imported images, per-frame
 * semaphores and fences, present modes and the support flags the present path reads.
 * createSwapChain queries the surface, settles format, modes and image count, and reads the extent
 * last, right before the creation; acquireNextImage calls it with m_surfaceMutex held.
 * destroySwapChain first waits until queued frames and pending presents are done, then returns the
 * shared state to its defaults, so that the next creation starts from nothing. A result of
 * VK_NOT_READY means that the window cannot be presented to at the moment, not that something
 * failed.
 */
#include <algorithm>
#include <optional>

#include "backend/device/device.h"
#include "backend/memory/image.h"
#include "backend/present/presenter.h"
#include "backend/present/surface_size_gate.h"
#include "backend/present/vk_structure.h"
#include "backend/present/swapchain_choice.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// The surface-info record every surface query starts from, with the
// full-screen-exclusive wish chained when the device can honour it.
struct SurfaceInfo {
  VkPhysicalDeviceSurfaceInfo2KHR info = vkStructure<VkPhysicalDeviceSurfaceInfo2KHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SURFACE_INFO_2_KHR);
  VkSurfaceFullScreenExclusiveInfoEXT fullScreen = vkStructure<VkSurfaceFullScreenExclusiveInfoEXT>(VK_STRUCTURE_TYPE_SURFACE_FULL_SCREEN_EXCLUSIVE_INFO_EXT);
  VkSurfacePresentModeEXT presentMode = vkStructure<VkSurfacePresentModeEXT>(VK_STRUCTURE_TYPE_SURFACE_PRESENT_MODE_EXT);

  // The wish is chained only with the extension enabled; otherwise pNext stays as vkStructure left
  // it and the query is a plain one.
  SurfaceInfo(VkSurfaceKHR surface, bool fullScreenExclusive, VkFullScreenExclusiveEXT wish) {
    info.surface = surface;
    if (fullScreenExclusive) {
      fullScreen.fullScreenExclusive = wish;
      info.pNext = &fullScreen;
    }
  }

  // info.pNext points at members of this same object, so a copy would refer to the original's
  // records.
  SurfaceInfo(const SurfaceInfo&) = delete;
  SurfaceInfo& operator=(const SurfaceInfo&) = delete;

  // Asks for the capabilities of one present mode (surface maintenance).
  void forMode(VkPresentModeKHR mode) {
    presentMode.presentMode = mode;
    // The mode goes in front and keeps the full-screen record behind it. Call this once per
    // object: a second call would link presentMode to itself and make the chain endless.
    presentMode.pNext = const_cast<void*>(info.pNext);
    info.pNext = &presentMode;
  }
};

// Used for the log only. The two kinds are independent, so all four combinations have a text.
const char* timingText(bool absolute, bool relative) {
  if (absolute && relative)
    return "yes (absolute, relative)";
  if (absolute)
    return "yes (absolute)";
  if (relative)
    return "yes (relative)";
  return "no";
}

}  // namespace

// Asks twice, first for the count and then for the entries. If the list grows in between, the
// driver answers VK_INCOMPLETE, which counts as a failure here like any result other than
// VK_SUCCESS. With the newer query the full-screen wish takes part in the answer.
VkResult Presenter::getSupportedFormats(std::vector<VkSurfaceFormatKHR>& formats) {
  const VkPhysicalDevice adapter = m_device->adapter()->handle();
  SurfaceInfo surfaceInfo(m_surface, m_device->features().extFullScreenExclusive, m_fullScreenExclusive);
  uint32_t count = 0;
  VkResult result;
  if (m_device->instance()->extensions().khrGetSurfaceCapabilities2.specVersion) {
    result = m_vki->vkGetPhysicalDeviceSurfaceFormats2KHR(adapter, &surfaceInfo.info, &count, nullptr);
    std::vector<VkSurfaceFormat2KHR> records;
    if (result == VK_SUCCESS) {
      // The driver fills existing records, so each one needs its structure type set before the
      // second call.
      records.resize(count, vkStructure<VkSurfaceFormat2KHR>(VK_STRUCTURE_TYPE_SURFACE_FORMAT_2_KHR));
      result = m_vki->vkGetPhysicalDeviceSurfaceFormats2KHR(adapter, &surfaceInfo.info, &count, records.data());
    }
    formats.clear();
    // The second call may lower count, so the loop goes by count and not by the size of records.
    for (uint32_t i = 0; result == VK_SUCCESS && i < count; i++)
      formats.push_back(records[i].surfaceFormat);
  } else {
    result = m_vki->vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, m_surface, &count, nullptr);
    if (result == VK_SUCCESS) {
      formats.resize(count);
      result = m_vki->vkGetPhysicalDeviceSurfaceFormatsKHR(adapter, m_surface, &count, formats.data());
      // Drops the tail if the second call returned fewer formats than the first announced.
      formats.resize(count);
    }
  }
  if (result != VK_SUCCESS)
    Logger::err(str::format("Presenter: Failed to query surface formats: ", result));
  return result;
}

// Same two-step query as for the formats, but the extended call is chosen by the
// full-screen-exclusive feature, since it belongs to that extension.
VkResult Presenter::getSupportedPresentModes(std::vector<VkPresentModeKHR>& modes) {
  const VkPhysicalDevice adapter = m_device->adapter()->handle();
  uint32_t count = 0;
  VkResult result;
  if (m_device->features().extFullScreenExclusive) {
    SurfaceInfo surfaceInfo(m_surface, true, m_fullScreenExclusive);
    result = m_vki->vkGetPhysicalDeviceSurfacePresentModes2EXT(adapter, &surfaceInfo.info, &count, nullptr);
    if (result == VK_SUCCESS) {
      modes.resize(count);
      result = m_vki->vkGetPhysicalDeviceSurfacePresentModes2EXT(adapter, &surfaceInfo.info, &count, modes.data());
    }
  } else {
    result = m_vki->vkGetPhysicalDeviceSurfacePresentModesKHR(adapter, m_surface, &count, nullptr);
    if (result == VK_SUCCESS) {
      modes.resize(count);
      result = m_vki->vkGetPhysicalDeviceSurfacePresentModesKHR(adapter, m_surface, &count, modes.data());
    }
  }
  // On failure the list is emptied, so no half-filled entries reach the mode choice.
  modes.resize(result == VK_SUCCESS ? count : 0);
  if (result != VK_SUCCESS)
    Logger::err(str::format("Presenter: Failed to query present modes: ", result));
  return result;
}

// The order of the handles matters: position i is the index that vkAcquireNextImageKHR later
// reports, and m_images is filled in the same order.
VkResult Presenter::getSwapImages(std::vector<VkImage>& images) {
  uint32_t count = 0;
  VkResult result = m_vkd->vkGetSwapchainImagesKHR(m_vkd->device(), m_swapchain, &count, nullptr);
  if (result == VK_SUCCESS) {
    images.resize(count);
    result = m_vkd->vkGetSwapchainImagesKHR(m_vkd->device(), m_swapchain, &count, images.data());
  }
  images.resize(result == VK_SUCCESS ? count : 0);
  if (result != VK_SUCCESS)
    Logger::err(str::format("Presenter: Failed to query swapchain images: ", result));
  return result;
}

// The modes one swap chain may switch between without recreation, as the
// surface reports them compatible with m_presentMode.
VkResult Presenter::getCompatiblePresentModes(std::vector<VkPresentModeKHR>& modes) {
  SurfaceInfo surfaceInfo(m_surface, m_device->features().extFullScreenExclusive, m_fullScreenExclusive);
  // Compatibility is relative to one mode, so m_presentMode must be chosen before this is called.
  surfaceInfo.forMode(m_presentMode);
  VkSurfacePresentModeCompatibilityEXT compatibility = vkStructure<VkSurfacePresentModeCompatibilityEXT>(VK_STRUCTURE_TYPE_SURFACE_PRESENT_MODE_COMPATIBILITY_EXT);
  VkSurfaceCapabilities2KHR caps = vkStructure<VkSurfaceCapabilities2KHR>(VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_2_KHR);
  caps.pNext = &compatibility;
  const VkPhysicalDevice adapter = m_device->adapter()->handle();
  VkResult result = m_vki->vkGetPhysicalDeviceSurfaceCapabilities2KHR(adapter, &surfaceInfo.info, &caps);
  if (result == VK_SUCCESS) {
    // The first query, made without an array, only yields the count. The array is then sized to it
    // and the same query repeated, with presentModeCount now telling the driver how much room
    // there is.
    modes.assign(compatibility.presentModeCount, VkPresentModeKHR(0));
    compatibility.pPresentModes = modes.data();
    result = m_vki->vkGetPhysicalDeviceSurfaceCapabilities2KHR(adapter, &surfaceInfo.info, &caps);
    // Trims the list to what the second query really wrote.
    modes.resize(compatibility.presentModeCount);
  }
  if (result != VK_SUCCESS)
    Logger::err(str::format("Presenter: Failed to get surface capabilities: ", result));
  return result;
}

// With a mode, the image counts in the answer hold for that mode alone; with null they hold for
// the surface in general. caps is written even on failure, so check the result before using it.
VkResult Presenter::getSurfaceCapabilities(VkPresentModeKHR* mode, VkSurfaceCapabilitiesKHR& caps) {
  SurfaceInfo surfaceInfo(m_surface, m_device->features().extFullScreenExclusive, m_fullScreenExclusive);
  if (mode)
    surfaceInfo.forMode(*mode);
  VkSurfaceCapabilities2KHR caps2 = vkStructure<VkSurfaceCapabilities2KHR>(VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_2_KHR);
  VkResult result = m_vki->vkGetPhysicalDeviceSurfaceCapabilities2KHR(m_device->adapter()->handle(),
                                                                       &surfaceInfo.info, &caps2);
  caps = caps2.surfaceCapabilities;
  if (result != VK_SUCCESS)
    Logger::err(str::format("Presenter: Failed to get surface capabilities: ", result));
  return result;
}

// The window's size may change while a swap chain is made, from any thread
// of the game: the extent comes from a read of the surface made last, just
// before the creation, which the driver checks against the surface as it
// stands then. The size gate, where the window's resizes are hooked, keeps
// them apart; a size changed since leads to the next recreation.
VkResult Presenter::pickCreationExtent(VkExtent2D& extent) {
  VkSurfaceCapabilitiesKHR caps;
  const VkPhysicalDevice adapter = m_device->adapter()->handle();
  const VkResult result = m_vki->vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter, m_surface, &caps);
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Presenter: Failed to get surface capabilities: ", result));
    return result;
  }
  // Works from the limits just read, not from those createSwapChain read at its start, which may
  // be out of date by now.
  extent = vexa::pickImageExtent(caps, m_preferredExtent);
  // A window minimised meanwhile: nothing to present to until it has a
  // size again.
  if (!extent.width || !extent.height)
    return VK_NOT_READY;
  return VK_SUCCESS;
}

// The order of the steps matters: the modes come before the image count, which depends on them,
// and the frame slots come after the images, whose number sets theirs. Early returns before
// vkCreateSwapchainKHR leave m_swapchain null; later ones leave the new handle in place, for
// destroySwapChain to release.
VkResult Presenter::createSwapChain() {
  const VexaDeviceFeatures& features = m_device->features();
  const VkPhysicalDevice adapter = m_device->adapter()->handle();

  // A record left out of the chain reads as no support.
  VkPresentTimingSurfaceCapabilitiesEXT timingCaps = vkStructure<VkPresentTimingSurfaceCapabilitiesEXT>(VK_STRUCTURE_TYPE_PRESENT_TIMING_SURFACE_CAPABILITIES_EXT);
  VkSurfaceCapabilitiesPresentWait2KHR presentWait2 = vkStructure<VkSurfaceCapabilitiesPresentWait2KHR>(VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_PRESENT_WAIT_2_KHR);
  VkSurfaceCapabilitiesPresentId2KHR presentId2 = vkStructure<VkSurfaceCapabilitiesPresentId2KHR>(VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_PRESENT_ID_2_KHR);
  VkSurfaceCapabilities2KHR caps2 = vkStructure<VkSurfaceCapabilities2KHR>(VK_STRUCTURE_TYPE_SURFACE_CAPABILITIES_2_KHR);
  // Present wait and present timing are asked about only along with present ids, as both refer to
  // a present by its id. Each record is put in front of the chain built so far.
  if (features.khrPresentId2.presentId2) {
    caps2.pNext = &presentId2;
    if (features.khrPresentWait2.presentWait2) {
      presentWait2.pNext = caps2.pNext;
      caps2.pNext = &presentWait2;
    }
    if (features.extPresentTiming.presentTiming) {
      timingCaps.pNext = caps2.pNext;
      caps2.pNext = &timingCaps;
    }
  }
  VkResult result;
  {
    SurfaceInfo surfaceInfo(m_surface, features.extFullScreenExclusive, m_fullScreenExclusive);
    // The older query knows no chain, so on that path the three records above keep their initial
    // values.
    if (m_device->instance()->extensions().khrGetSurfaceCapabilities2.specVersion)
      result = m_vki->vkGetPhysicalDeviceSurfaceCapabilities2KHR(adapter, &surfaceInfo.info, &caps2);
    else
      result = m_vki->vkGetPhysicalDeviceSurfaceCapabilitiesKHR(adapter, m_surface, &caps2.surfaceCapabilities);
  }
  if (result != VK_SUCCESS) {
    Logger::err(str::format("Presenter: Failed to get surface capabilities: ", result));
    return result;
  }
  const VkSurfaceCapabilitiesKHR& caps = caps2.surfaceCapabilities;

  // A minimised window: nothing to present to until it has a size again.
  if (!caps.currentExtent.width || !caps.currentExtent.height)
    return VK_NOT_READY;

  std::vector<VkSurfaceFormatKHR> formats;
  if ((result = getSupportedFormats(formats)) != VK_SUCCESS)
    return result;
  if (formats.empty()) {
    // Nothing to pick from; a swap chain in an invented format would fail
    // at creation or show garbage.
    Logger::err("Presenter: Surface reports no formats");
    return VK_ERROR_FORMAT_NOT_SUPPORTED;
  }
  // The preferred format is only a wish; the result is picked from what the surface offers.
  const VkSurfaceFormatKHR format = pickSurfaceFormat(uint32_t(formats.size()), formats.data(), m_preferredFormat);
  const std::optional<std::array<VkFormat, 2>> viewFormats = swapchainViewFormats(format.format);
  // Needs both the device extension and a known pair of view formats. The creation flag, the
  // format list and the flags of the imported images all follow this one value, so they cannot
  // disagree.
  const bool mutableFormat = features.khrSwapchainMutableFormat && viewFormats.has_value();

  std::vector<VkPresentModeKHR> modes;
  if ((result = getSupportedPresentModes(modes)) != VK_SUCCESS)
    return result;
  const Tristate tearFree = m_device->options().tearFree;
  m_presentMode = vexa::pickPresentMode(modes, m_vsync != 0, tearFree);
  // Index 0 is the mode without vsync and index 1 the one with it, the order in which
  // acquireNextImage indexes m_dynamicModes by m_vsync.
  std::array<VkPresentModeKHR, 2> dynamicPair = {vexa::pickPresentMode(modes, false, tearFree),
                                                 vexa::pickPresentMode(modes, true, tearFree)};

  uint32_t minCount = caps.minImageCount;
  uint32_t maxCount = caps.maxImageCount;
  // If both vsync settings lead to the same mode, for example FIFO on a surface that offers
  // nothing else, switching needs no support from the driver.
  bool dynamic = dynamicPair[0] == dynamicPair[1];
  std::vector<VkPresentModeKHR> compatibleModes;
  if (m_swapchainMaintenance) {
    if ((result = getCompatiblePresentModes(compatibleModes)) != VK_SUCCESS)
      return result;
    // Only the two modes vsync can switch between are kept. Others would be declared at creation
    // for nothing and could raise the image count below.
    std::erase_if(compatibleModes, [&](VkPresentModeKHR mode) {
      return mode != dynamicPair[0] && mode != dynamicPair[1];
    });
    // Without a compatible mode there is no per-mode minimum to take; the
    // surface's own minimum stands, so the swap chain never gets fewer
    // images than the surface requires.
    if (!compatibleModes.empty())
      minCount = 0;
    // The count must suit every mode that may be switched to, so the largest minimum and the
    // smallest maximum win. A maximum of 0 means no limit: minimums 2 and 3 give 3, and maximums 0
    // and 8 give 8.
    for (VkPresentModeKHR mode : compatibleModes) {
      VkSurfaceCapabilitiesKHR modeCaps;
      if ((result = getSurfaceCapabilities(&mode, modeCaps)) != VK_SUCCESS)
        return result;
      minCount = std::max(minCount, modeCaps.minImageCount);
      if (modeCaps.maxImageCount && (!maxCount || modeCaps.maxImageCount < maxCount))
        maxCount = modeCaps.maxImageCount;
    }
    auto retained = [&](VkPresentModeKHR mode) {
      return std::find(compatibleModes.begin(), compatibleModes.end(), mode) != compatibleModes.end();
    };
    // Switching needs both modes in the list. If the pair is MAILBOX and FIFO but only FIFO is
    // compatible, dynamic is false and m_dynamicModes stays empty.
    dynamic = retained(dynamicPair[0]) && retained(dynamicPair[1]);
  }
  const uint32_t imageCount = vexa::pickImageCount(minCount, maxCount);
  // Must run before the creation info is filled: m_timing.presentStage decides the timing flag
  // below and whether setupPresentTiming is called at the end.
  choosePresentStage(timingCaps, presentId2.presentId2Supported, presentWait2.presentWait2Supported);

  VkSwapchainCreateInfoKHR info = vkStructure<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  info.surface = m_surface;
  info.minImageCount = imageCount;
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageArrayLayers = 1;
  // The imported images are given this same usage further down, so a change here reaches both.
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  info.presentMode = m_presentMode;
  info.clipped = VK_TRUE;
  // Ids and waits of the second version have to be announced at creation; the flags follow what
  // this surface reported, not just the device feature.
  if (presentId2.presentId2Supported)
    info.flags |= VK_SWAPCHAIN_CREATE_PRESENT_ID_2_BIT_KHR;
  if (presentWait2.presentWait2Supported)
    info.flags |= VK_SWAPCHAIN_CREATE_PRESENT_WAIT_2_BIT_KHR;
  if (m_timing.presentStage)
    info.flags |= VK_SWAPCHAIN_CREATE_PRESENT_TIMING_BIT_EXT;
  if (mutableFormat)
    info.flags |= VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;

  // Chained innermost first, so the outermost ends up in front.
  VkImageFormatListCreateInfo formatList = vkStructure<VkImageFormatListCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO);
  // The mutable-format flag requires this list of the formats that views may use.
  if (mutableFormat) {
    formatList.viewFormatCount = 2;
    formatList.pViewFormats = viewFormats->data();
    formatList.pNext = info.pNext;
    info.pNext = &formatList;
  }
  VkSurfaceFullScreenExclusiveInfoEXT fullScreen = vkStructure<VkSurfaceFullScreenExclusiveInfoEXT>(VK_STRUCTURE_TYPE_SURFACE_FULL_SCREEN_EXCLUSIVE_INFO_EXT);
  // The same wish went into the surface queries, so their answers fit the swap chain created here.
  if (features.extFullScreenExclusive) {
    fullScreen.fullScreenExclusive = m_fullScreenExclusive;
    fullScreen.pNext = const_cast<void*>(info.pNext);
    info.pNext = &fullScreen;
  }
  VkSwapchainPresentModesCreateInfoEXT modeList = vkStructure<VkSwapchainPresentModesCreateInfoEXT>(VK_STRUCTURE_TYPE_SWAPCHAIN_PRESENT_MODES_CREATE_INFO_EXT);
  // presentImage may later name only a mode from this list. compatibleModes is a local vector, and
  // the pointer into it has to stay valid until the creation call.
  if (m_swapchainMaintenance && !compatibleModes.empty()) {
    modeList.presentModeCount = uint32_t(compatibleModes.size());
    modeList.pPresentModes = compatibleModes.data();
    modeList.pNext = info.pNext;
    info.pNext = &modeList;
  }
  VkSwapchainLatencyCreateInfoNV latency = vkStructure<VkSwapchainLatencyCreateInfoNV>(VK_STRUCTURE_TYPE_SWAPCHAIN_LATENCY_CREATE_INFO_NV);
  if (features.nvLowLatency2) {
    // Chained whenever the device has the feature, with the switch off until the game has asked
    // for low latency. This is why the first request has to rebuild the swap chain.
    latency.latencyModeEnable = m_latencySleepModeSet;
    latency.pNext = info.pNext;
    info.pNext = &latency;
  }

  // The surface read and the creation go in one turn of the size gate, so
  // no resize lands between them; nothing else is done inside it.
  {
    std::optional<SurfaceSizeGate::Creation> creation;
    if (m_sizeGate)
      creation.emplace(*m_sizeGate);
    // While the window is being resized, any extent read now could be wrong at once, so the
    // creation is put off and not tried.
    if (creation && creation->windowResizing())
      return VK_NOT_READY;
    // Fills the last open field of info. Nothing slow should be put between this read and the
    // creation.
    if ((result = pickCreationExtent(info.imageExtent)) != VK_SUCCESS)
      return result;
    result = m_vkd->vkCreateSwapchainKHR(m_vkd->device(), &info, nullptr, &m_swapchain);
  }
  if (result != VK_SUCCESS) {
    // The other methods take a non-null m_swapchain for a live one, and the output of a failed
    // creation must not be relied on.
    m_swapchain = VK_NULL_HANDLE;
    Logger::err(str::format("Presenter: Failed to create Vulkan swapchain: ", result));
    return result;
  }
  const VkExtent2D extent = info.imageExtent;
  Logger::info(str::format("Presenter: Actual swapchain properties:",
                           "\n  Format:          ", format.format,
                           "\n  Color space:     ", format.colorSpace,
                           "\n  Present mode:    ", m_presentMode, " (dynamic: ", dynamic ? "yes)" : "no)",
                           "\n  Buffer size:     ", extent.width, "x", extent.height,
                           "\n  Image count:     ", imageCount,
                           "\n  Timing:          ", timingText(m_timing.absoluteSupported, m_timing.relativeSupported)));

  std::vector<VkImage> images;
  if ((result = getSwapImages(images)) != VK_SUCCESS)
    return result;
  for (size_t i = 0; i < images.size(); i++) {
    // debugName points into this string, so it has to live until importImage returns.
    const std::string name = str::format("Vulkan swap image ", i);
    VexaImageCreateInfo imageInfo;
    imageInfo.type = VK_IMAGE_TYPE_2D;
    imageInfo.format = format.format;
    imageInfo.sampleCount = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.extent = {extent.width, extent.height, 1};
    imageInfo.numLayers = 1;
    imageInfo.mipLevels = 1;
    imageInfo.usage = info.imageUsage;
    imageInfo.layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    imageInfo.colorSpace = uint32_t(format.colorSpace);
    imageInfo.debugName = name.c_str();
    if (mutableFormat) {
      // Lets views use the other format of the pair, including usages that the image's own format
      // does not support.
      imageInfo.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
      imageInfo.viewFormatCount = 2;
      imageInfo.viewFormats = viewFormats->data();
    }
    m_images.push_back(m_device->importImage(imageInfo, images[i]));
  }

  // Without a present fence a slot is known free only once the present
  // after next has been queued, so twice as many slots as images.
  m_semaphores.resize(m_swapchainMaintenance ? m_images.size() : 2 * m_images.size());
  if ((result = createFrameSlots()) != VK_SUCCESS)
    return result;

  // Records how this swap chain was really created. The sleep, marker and timing calls test this
  // flag and not the request, which may be newer than the swap chain.
  m_lowLatencyEnabled = features.nvLowLatency2 && m_latencySleepModeSet;
  if (dynamic)
    m_dynamicModes.assign(dynamicPair.begin(), dynamicPair.end());
  m_imageIndex = 0;
  m_frameIndex = 0;
  // Either version of the extension will do; the second also has to be supported by the surface,
  // the first is a device feature alone.
  m_presentIdSupported = presentId2.presentId2Supported || features.khrPresentId.presentId;
  m_presentWaitSupported = presentWait2.presentWait2Supported || features.khrPresentWait.presentWait;
  if (features.khrIncrementalPresent)
    m_incrementalPresent = caps.currentTransform == VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;

  // Started with the first swap chain that has a signal to report to. The thread stays joinable
  // after that, so a recreation does not start a second one.
  if (m_signal && !m_frameThread.joinable())
    m_frameThread = thread([this] { runFrameThread(); });
  // Makes presentImage leave out the changed regions for the first present, as the new images have
  // no earlier content to update.
  m_freshSwapchain = true;
  if (m_timing.presentStage)
    setupPresentTiming();
  return VK_SUCCESS;
}

// Gives each slot two binary semaphores and a fence. Stops at the first failure and leaves the
// handles made so far in m_semaphores, where destroySwapChain finds them.
VkResult Presenter::createFrameSlots() {
  const VkSemaphoreCreateInfo semaphoreInfo = vkStructure<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  const VkFenceCreateInfo fenceInfo = vkStructure<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  for (PresenterSync& slot : m_semaphores) {
    VkResult result = m_vkd->vkCreateSemaphore(m_vkd->device(), &semaphoreInfo, nullptr, &slot.acquire);
    if (result == VK_SUCCESS)
      result = m_vkd->vkCreateSemaphore(m_vkd->device(), &semaphoreInfo, nullptr, &slot.present);
    if (result != VK_SUCCESS) {
      Logger::err(str::format("Presenter: Failed to create semaphore: ", result));
      return result;
    }
    if ((result = m_vkd->vkCreateFence(m_vkd->device(), &fenceInfo, nullptr, &slot.fence)) != VK_SUCCESS) {
      Logger::err(str::format("Presenter: Failed to create fence: ", result));
      return result;
    }
  }
  return VK_SUCCESS;
}

// Blocks until the last present made with this slot has released its semaphores, then makes the
// fence usable again.
void Presenter::waitForFence(PresenterSync& slot) {
  // Without a pending signal the wait has to be skipped: it has no time limit and would never end
  // on a fence no present was going to signal, such as that of a new slot.
  if (slot.fencePending) {
    VkResult result = m_vkd->vkWaitForFences(m_vkd->device(), 1, &slot.fence, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS)
      Logger::err(str::format("Presenter: Failed to wait for WSI fence: ", result));
    // The fence must be unsignaled before it is handed to another present.
    if ((result = m_vkd->vkResetFences(m_vkd->device(), 1, &slot.fence)) != VK_SUCCESS)
      Logger::err(str::format("Presenter: Failed to reset WSI fence: ", result));
  }
  // Cleared even when the wait failed, for example after a device loss, so the slot is not waited
  // for again.
  slot.fencePending = false;
}

// Also copes with a swap chain that was never created or only partly set up: the loops then run
// over what exists, and the handle is tested before it is destroyed.
void Presenter::destroySwapChain() {
  // Without a present fence nothing tells when the presentation engine is
  // done with the semaphores; only an idle device does.
  if (!m_swapchainMaintenance && m_swapchain)
    m_device->waitForIdle();

  std::unique_lock lock(m_frameMutex);
  // Queued frames may still refer to this swap chain, so the queue has to run empty first. The
  // wait releases m_frameMutex meanwhile; afterwards the lock is kept to the end, so queueFrame
  // cannot add a frame during the teardown.
  m_frameDrain.wait(lock, [this] { return m_frameQueueRead == m_frameQueueNext; });

  const VkDevice device = m_vkd->device();
  for (PresenterSync& slot : m_semaphores) {
    // With a present fence this wait takes the place of the idle wait above: the present semaphore
    // must not be destroyed while the presentation engine may still use it.
    waitForFence(slot);
    m_vkd->vkDestroySemaphore(device, slot.acquire, nullptr);
    m_vkd->vkDestroySemaphore(device, slot.present, nullptr);
    m_vkd->vkDestroyFence(device, slot.fence, nullptr);
  }
  if (m_swapchain)
    m_vkd->vkDestroySwapchainKHR(device, m_swapchain, nullptr);

  // These wrap images owned by the swap chain, so none of them may be used from here on.
  m_images.clear();
  m_semaphores.clear();
  m_dynamicModes.clear();

  m_swapchain = VK_NULL_HANDLE;
  // Marks that no image is held. A leftover error status would otherwise be taken for the state of
  // the next swap chain.
  m_acquireStatus = VK_NOT_READY;
  m_acquired = false;
  m_freshSwapchain = false;
  // HDR metadata and sleep mode belong to the swap chain and are lost with it. Marking them dirty
  // makes acquireNextImage send the stored values to the next one.
  m_hdrMetadataDirty = true;
  m_latencySleepModeDirty = true;
  // The support flags describe the swap chain just destroyed; createSwapChain sets them again from
  // fresh queries.
  m_lowLatencyEnabled = false;
  m_presentIdSupported = false;
  m_presentWaitSupported = false;
  m_incrementalPresent = false;
  m_timeDomains.reset();
  m_timingPropertiesValid = false;
  // Clears presentStage too, so presentImage attaches no timing request until choosePresentStage
  // has run for a new swap chain.
  m_timing = PresenterTiming();
}

}  // namespace vexa
