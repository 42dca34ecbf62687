/*
 * Manages the surface and swap chain settings of a window and the lifetime of both objects.
 * Setters store a wish under the surface lock and mark the swap chain dirty or the surface
 * invalid; destroyStaleSwapChain later acts on those marks. Creation runs through
 * recreateSwapChain, which replaces a lost surface once before giving up. The static pick
 * functions forward to free functions that make the actual choice, and log the warnings some of
 * them return.
 */
#include "backend/present/presenter.h"

#include <cmath>
#include <cstddef>

#include "backend/device/device.h"
#include "backend/memory/image.h"
#include "backend/present/surface_format_choice.h"
#include "backend/present/swapchain_choice.h"
#include "util/env.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

// The game, submission, queue and frame threads each work on their own
// group; keeping the groups on separate cache lines keeps them from
// stealing each other's lines.
struct PresenterLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  // The class itself is aligned to 64 bytes, so an offset divisible by 64 is a real cache line
  // boundary in each instance.
  static_assert(offsetof(Presenter, m_frameMutex) % 64 == 0);
  static_assert(offsetof(Presenter, m_timingMutex) % 64 == 0);
  static_assert(offsetof(Presenter, m_fpsLimiter) % 64 == 0);
  // These check that a group starts after the last field of the group before it; a field moved
  // across a boundary fails the build here.
  static_assert(offsetof(Presenter, m_frameMutex) > offsetof(Presenter, m_lowLatencyEnabled));
  static_assert(offsetof(Presenter, m_timingMutex) > offsetof(Presenter, m_lastPresentedFrameId));
  static_assert(offsetof(Presenter, m_fpsLimiter) > offsetof(Presenter, m_frameRate));
#pragma GCC diagnostic pop
};

Presenter::Presenter(const Rc<VexaDevice>& device, const Rc<sync::Signal>& signal, const PresenterDesc& desc,
                     SurfaceProc&& surfaceProc)
    : m_device(device),
      m_signal(signal),
      m_vki(device->instance()->vki()),
      m_vkd(device->vkd()),
      m_surfaceProc(std::move(surfaceProc)),
      m_fpsLimiter(desc.clock ? *desc.clock : PresenterClock::system()),
      m_clock(desc.clock ? *desc.clock : PresenterClock::system()),
      m_sizeGate(desc.sizeGate) {
  m_fullScreenExclusive =
      device->options().allowFse ? VK_FULL_SCREEN_EXCLUSIVE_ALLOWED_EXT : VK_FULL_SCREEN_EXCLUSIVE_DISALLOWED_EXT;
  // With deferral the surface handle stays null, and recreateSwapChain or supportsColorSpace
  // creates the surface when first needed.
  if (!desc.deferSurfaceCreation) {
    VkResult result = createSurface();
    // Another swap chain still holds the window; an acquisition tries again.
    if (result != VK_SUCCESS && result != VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
      throw VexaError(str::format("Failed to create Vulkan surface, ", result));
  }
  const VexaDeviceFeatures& features = device->features();
  // Either variant of the extension, KHR or EXT, is enough.
  m_swapchainMaintenance = features.khrSwapchainMaintenance1.swapchainMaintenance1 ||
                           features.extSwapchainMaintenance1.swapchainMaintenance1;
  m_gamescopeWsi = env::getEnvVar("ENABLE_GAMESCOPE_WSI") == "1";
}

Presenter::~Presenter() {
  // Vulkan requires a surface to outlive the swap chains made from it, so the swap chain goes
  // first.
  destroySwapChain();
  destroyVulkanSurface();
  destroyLatencySemaphore();
  if (m_frameThread.joinable()) {
    // A default frame has id 0, which makes the frame thread return. Without it the join would
    // never finish, because the thread's loop has no other exit.
    queueFrame(PresenterFrame());
    m_frameThread.join();
  }
}

void Presenter::setSyncInterval(uint32_t interval) {
  std::lock_guard lock(m_surfaceMutex);
  // Intervals above 1 count as plain vsync, so going from 1 to 3 changes nothing and rebuilds
  // nothing.
  const uint32_t vsync = interval ? 1 : 0;
  if (vsync == m_vsync)
    return;
  m_vsync = vsync;
  // A dynamic pair switches the mode at the next acquisition instead.
  if (m_dynamicModes.empty())
    m_dirty = true;
}

void Presenter::setSurfaceFormat(VkSurfaceFormatKHR format) {
  std::lock_guard lock(m_surfaceMutex);
  if (format.format == m_preferredFormat.format && format.colorSpace == m_preferredFormat.colorSpace)
    return;
  m_preferredFormat = format;
  m_dirty = true;
}

void Presenter::setSurfaceExtent(VkExtent2D extent) {
  std::lock_guard lock(m_surfaceMutex);
  if (extent.width == m_preferredExtent.width && extent.height == m_preferredExtent.height)
    return;
  m_preferredExtent = extent;
  m_dirty = true;
}

void Presenter::setFrameRateLimit(double frameRate, uint32_t maxLatency) {
  // The limiter locks itself, so this call stays outside the timing lock, which only guards the
  // rate used for present timing.
  m_fpsLimiter.setTargetFrameRate(frameRate, maxLatency);
  std::lock_guard lock(m_timingMutex);
  // Written so that a NaN counts as a change.
  if (!(frameRate == m_frameRate)) {
    m_frameRate = frameRate;
    updatePresentTiming();
  }
}

void Presenter::setHdrMetadata(const VkHdrMetadataEXT& metadata) {
  std::lock_guard lock(m_surfaceMutex);
  // A structure without the HDR type is the way to clear the metadata: the stored values stay but
  // no longer count as valid.
  if (metadata.sType != VK_STRUCTURE_TYPE_HDR_METADATA_EXT) {
    m_hdrMetadataValid = false;
    return;
  }
  if (metadata.pNext)
    Logger::warn("Presenter: HDR metadata extensions not currently supported.");
  m_hdrMetadata = metadata;
  // The chained structures belong to the caller and may be gone by the time the copy is used, so
  // the pointer is not kept.
  m_hdrMetadata.pNext = nullptr;
  m_hdrMetadataValid = true;
  m_hdrMetadataDirty = true;
}

void Presenter::invalidateSurface() {
  std::lock_guard lock(m_surfaceMutex);
  // Only a mark: destroyStaleSwapChain takes down the swap chain and the surface together when it
  // next runs.
  m_surfaceInvalid = true;
}

void Presenter::destroySurface() {
  std::unique_lock lock(m_surfaceMutex);
  // The present of the handed-out image still comes, but no acquisition
  // after it: an image acquired now would have its semaphore destroyed
  // with its signal still pending.
  m_closing = true;
  // A lost device presents nothing more; dropPresent wakes us then.
  if (m_acquired && submissionStatus() >= 0)
    Logger::info("Presenter: Closing the swap chain behind the frame in flight");
  // Both conditions are tested again after each wakeup, as a condition variable can wake without
  // cause and a lost device must end the wait too. Waiting releases the surface lock, so other
  // threads can take it meanwhile.
  while (m_acquired && submissionStatus() >= 0)
    m_surfaceCond.wait(lock);
  destroySwapChain();
  destroyVulkanSurface();
  m_closing = false;
}

bool Presenter::supportsColorSpace(VkColorSpaceKHR colorSpace) {
  std::lock_guard lock(m_surfaceMutex);
  // The query needs a surface but no swap chain, so a missing surface is created here and kept for
  // later use.
  if (!m_surface && createSurface() != VK_SUCCESS)
    return false;
  std::vector<VkSurfaceFormatKHR> formats;
  if (getSupportedFormats(formats) != VK_SUCCESS)
    return false;
  // The blitter converts between scRGB and HDR10, so either serves both.
  VkColorSpaceKHR partner = colorSpace;
  if (colorSpace == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT)
    partner = VK_COLOR_SPACE_HDR10_ST2084_EXT;
  else if (colorSpace == VK_COLOR_SPACE_HDR10_ST2084_EXT)
    partner = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  for (const VkSurfaceFormatKHR& format : formats) {
    if (format.colorSpace == colorSpace || format.colorSpace == partner)
      return true;
  }
  return false;
}

VkResult Presenter::ensureSwapChain() {
  std::lock_guard lock(m_surfaceMutex);
  // An existing swap chain is left alone even if it is marked dirty.
  if (m_swapchain)
    return VK_SUCCESS;
  return recreateSwapChain();
}

VkResult Presenter::recreateSwapChain() {
  if (m_swapchain)
    destroySwapChain();
  if (m_surface) {
    VkResult result = createSwapChain();
    // Only a lost surface is worth a second attempt with a new one; success and other errors go
    // straight back to the caller. A second loss is returned too, so this can't loop.
    if (result != VK_ERROR_SURFACE_LOST_KHR)
      return result;
    destroyVulkanSurface();
  }
  VkResult result = createSurface();
  if (result != VK_SUCCESS)
    return result;
  return createSwapChain();
}

VkResult Presenter::createSurface() {
  // An empty callback throws std::bad_function_call: a programming error.
  VkResult result = m_surfaceProc(&m_surface);
  if (result != VK_SUCCESS)
    Logger::err(str::format("Presenter: Failed to create Vulkan surface: ", result));
  return result;
}

void Presenter::destroyStaleSwapChain() {
  if (!m_dirty && !m_surfaceInvalid)
    return;
  // The swap chain goes in both cases, the surface only if it was invalidated. Clearing the marks
  // keeps the next call from destroying the replacement.
  destroySwapChain();
  m_dirty = false;
  if (m_surfaceInvalid) {
    destroyVulkanSurface();
    m_surfaceInvalid = false;
  }
}

void Presenter::destroyVulkanSurface() {
  if (m_surface)
    m_vki->vkDestroySurfaceKHR(m_vki->instance(), m_surface, nullptr);
  // Resetting the handle makes a repeated call harmless and tells recreateSwapChain to create a
  // new surface.
  m_surface = VK_NULL_HANDLE;
}

VkResult Presenter::submissionStatus() const {
  return m_device->getSubmissionStatus();
}

VkResult Presenter::mapSurfaceError(VkResult result) {
  // Both errors mean the swap chain no longer fits its surface. VK_NOT_READY is not negative, so
  // callers that test for failures by sign see a missing image instead of an error.
  if (result == VK_ERROR_SURFACE_LOST_KHR || result == VK_ERROR_OUT_OF_DATE_KHR)
    return VK_NOT_READY;
  return result;
}

VkColorSpaceKHR Presenter::pickColorSpace(uint32_t count, const VkSurfaceFormatKHR* formats,
                                          VkColorSpaceKHR desired) {
  std::string warning;
  VkColorSpaceKHR result = pickSurfaceColorSpace(count, formats, desired, warning);
  if (!warning.empty())
    Logger::warn(warning);
  return result;
}

VkFormat Presenter::pickFormat(uint32_t count, const VkSurfaceFormatKHR* formats, VkColorSpaceKHR colorSpace,
                               VkFormat desired) {
  std::string warning;
  // The qualifier is needed: inside the class the plain name would find the three-argument member
  // and hide the free function.
  VkFormat result = vexa::pickSurfaceFormat(count, formats, colorSpace, desired, warning);
  if (!warning.empty())
    Logger::warn(warning);
  return result;
}

VkSurfaceFormatKHR Presenter::pickSurfaceFormat(uint32_t count, const VkSurfaceFormatKHR* formats,
                                                VkSurfaceFormatKHR preferred) {
  // The undefined format tells the caller there was nothing to choose from, while the wished
  // colour space is passed through.
  if (!count)
    return VkSurfaceFormatKHR{VK_FORMAT_UNDEFINED, preferred.colorSpace};
  VkSurfaceFormatKHR result;
  result.colorSpace = pickColorSpace(count, formats, preferred.colorSpace);
  // The preferred format was meant for the preferred colour space. If HDR10 was wanted but another
  // space was picked, the wish is dropped and VK_FORMAT_UNDEFINED is passed in its place.
  result.format = pickFormat(count, formats, result.colorSpace,
                             result.colorSpace == preferred.colorSpace ? preferred.format : VK_FORMAT_UNDEFINED);
  return result;
}

VkPresentModeKHR Presenter::pickPresentMode(uint32_t count, const VkPresentModeKHR* modes, uint32_t vsync,
                                            Tristate tearFree) {
  return vexa::pickPresentMode(std::span(modes, count), vsync != 0, tearFree);
}

VkExtent2D Presenter::pickImageExtent(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D preferred) {
  return vexa::pickImageExtent(caps, preferred);
}

uint32_t Presenter::pickImageCount(uint32_t minCount, uint32_t maxCount) {
  return vexa::pickImageCount(minCount, maxCount);
}

}  // namespace vexa
