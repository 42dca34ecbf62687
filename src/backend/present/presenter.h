#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/present/presenter_clock.h"
#include "backend/submit/latency_tracker.h"
#include "util/config.h"
#include "util/fps_limiter.h"
#include "util/rc.h"
#include "util/signal.h"
#include "util/small_vector.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaImage;
class VexaInstanceFunctions;
class VexaDeviceFunctions;
class SurfaceSizeGate;

struct PresenterDesc {
  // When set, the first acquisition creates the surface, not the constructor.
  bool deferSurfaceCreation = false;
  // Paces and times frames; null for the system clock.
  PresenterClock* clock = nullptr;
  // Held around each swap chain's creation when the window's resizes are
  // hooked; null for none.
  SurfaceSizeGate* sizeGate = nullptr;
};

// One frame slot: what the blit-and-present submission waits for and
// signals. Copied out by value with each acquired image.
struct PresenterSync {
  VkSemaphore acquire = VK_NULL_HANDLE;
  VkSemaphore present = VK_NULL_HANDLE;
  // Signalled when the present has finished; only with swapchain maintenance.
  VkFence fence = VK_NULL_HANDLE;
  // A present that will signal `fence` is pending.
  bool fencePending = false;
};

// One entry of the frame queue the frame thread works through.
struct PresenterFrame {
  // 0 asks the frame thread to stop.
  uint64_t frameId = 0;
  Rc<VexaLatencyTracker> tracker;
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  VkResult result = VK_NOT_READY;
  uint64_t targetTime = 0;
  uint64_t expectedNextTime = 0;
  bool hasTarget = false;
  // The frame thread may wait for the present to be shown.
  bool waitable = false;
};

struct PresenterTimeDomain {
  VkTimeDomainKHR domain = VK_TIME_DOMAIN_DEVICE_KHR;
  uint64_t domainId = 0;
  uint64_t calibratedTime = 0;
};

// The present-timing state of one swap chain; all zero while timing is off.
struct PresenterTiming {
  uint32_t presentStage = 0;
  bool relativeSupported = false;
  bool absoluteSupported = false;
  bool useRelative = false;
  bool useAbsolute = false;
  uint64_t timeDomainId = 0;
  uint64_t frameInterval = 0;
  uint64_t referenceTime = 0;
  uint64_t referenceFrameId = 0;
  uint64_t lastTime = 0;
  uint64_t lastQpcTime = 0;
  uint64_t lastPresentId = 0;
};

struct PresenterCompletedPresent {
  uint64_t frameId = 0;
  uint64_t qpcTime = 0;
};

// The Vulkan surface and swap chain of one window. The game's thread sets
// what it wants and acquires images; the submission thread presents them
// in order; the frame thread "vexa-frame" waits for each shown frame, paces
// the frame rate and raises the frame signal the game waits on.
//
// Settings are lazy: setters record a wish, the next acquisition rebuilds.
// Acquisition and presentation alternate strictly: after an image is handed
// out, the next acquisition waits until it was presented or dropped.
class alignas(64) Presenter : public RcObject, public VexaLatencyControl {
public:
  using SurfaceProc = std::function<VkResult(VkSurfaceKHR*)>;

  // Throws VexaError when the surface cannot be created (a window already
  // in use by another swap chain only defers it to the first acquisition).
  Presenter(const Rc<VexaDevice>& device, const Rc<sync::Signal>& signal, const PresenterDesc& desc,
            SurfaceProc&& surfaceProc);
  ~Presenter();

  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  void setSyncInterval(uint32_t interval);
  void setSurfaceFormat(VkSurfaceFormatKHR format);
  void setSurfaceExtent(VkExtent2D extent);
  void setFrameRateLimit(double frameRate, uint32_t maxLatency);
  void setHdrMetadata(const VkHdrMetadataEXT& metadata);
  void invalidateSurface();

  // Destroys swap chain and surface once the handed-out image was presented
  // or the device was lost; the next acquisition creates both again. From
  // its start the submission thread acquires no more images of the swap
  // chain, and the destruction starts only once that thread has returned
  // from the last present of it.
  void destroySurface();

  bool supportsColorSpace(VkColorSpaceKHR colorSpace);
  VkResult ensureSwapChain();
  // The caller holds the surface lock.
  VkResult recreateSwapChain();

  // Game thread. VK_SUCCESS or VK_SUBOPTIMAL_KHR hand out an image and its
  // slot; VK_NOT_READY means no image now; negative results are failures,
  // including the submission status of a lost device.
  VkResult acquireNextImage(PresenterSync& sync, Rc<VexaImage>& image);

  // Submission thread, in submission order: presents the handed-out image.
  VkResult presentImage(uint64_t frameId, const Rc<VexaLatencyTracker>& tracker, uint32_t regionCount,
                        const VkRectLayerKHR* regions);

  // The submission path calls this for every present it fails or drops
  // instead of presenting: it releases a waiting acquisition or surface
  // destruction and completes the frame, so nobody waits for a present
  // that never comes.
  void dropPresent(uint64_t frameId);

  // Queue thread: all work submitted before the frame's present completed.
  void signalFrame(uint64_t frameId);

  void setLatencySleepMode(const VkLatencySleepModeInfoNV& info) override;
  // Nanoseconds spent sleeping; 0 without low latency.
  uint64_t latencySleep() override;
  // A high-resolution clock time in nanoseconds standing for the marker.
  uint64_t setLatencyMarker(uint64_t frameId, VkLatencyMarkerNV marker) override;
  uint32_t getLatencyTimings(uint32_t count, VkLatencyTimingsFrameReportNV* reports) override;

  static VkColorSpaceKHR pickColorSpace(uint32_t count, const VkSurfaceFormatKHR* formats, VkColorSpaceKHR desired);
  static VkFormat pickFormat(uint32_t count, const VkSurfaceFormatKHR* formats, VkColorSpaceKHR colorSpace,
                             VkFormat desired);
  // Empty list: VK_FORMAT_UNDEFINED, nothing to choose from.
  static VkSurfaceFormatKHR pickSurfaceFormat(uint32_t count, const VkSurfaceFormatKHR* formats,
                                              VkSurfaceFormatKHR preferred);
  static VkPresentModeKHR pickPresentMode(uint32_t count, const VkPresentModeKHR* modes, uint32_t vsync,
                                          Tristate tearFree);
  static VkExtent2D pickImageExtent(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D preferred);
  static uint32_t pickImageCount(uint32_t minCount, uint32_t maxCount);

  static VkResult mapSurfaceError(VkResult result);

private:

  VkResult createSurface();
  VkResult createSwapChain();
  void destroySwapChain();
  void destroyStaleSwapChain();
  void destroyVulkanSurface();
  void destroyLatencySemaphore();
  VkResult createLatencySemaphore();
  VkResult submissionStatus() const;

  VkResult getSupportedFormats(std::vector<VkSurfaceFormatKHR>& formats);
  VkResult getSupportedPresentModes(std::vector<VkPresentModeKHR>& modes);
  VkResult getSwapImages(std::vector<VkImage>& images);
  VkResult getSurfaceCapabilities(VkPresentModeKHR* mode, VkSurfaceCapabilitiesKHR& caps);
  VkResult getCompatiblePresentModes(std::vector<VkPresentModeKHR>& modes);
  VkResult pickCreationExtent(VkExtent2D& extent);
  VkResult createFrameSlots();
  void waitForFence(PresenterSync& slot);
  VkResult acquireFromSwapchain(bool waitForSlot);

  void queueFrame(const PresenterFrame& frame);
  void runFrameThread();

  // Present timing.
  void choosePresentStage(const VkPresentTimingSurfaceCapabilitiesEXT& caps, bool presentId2, bool presentWait2);
  void setupPresentTiming();
  void timePresent(uint64_t frameId, bool fifoLike, VkPresentTimingInfoEXT& info, PresenterFrame& frame);
  bool queryPastPresentTimings(uint64_t frameId);
  void sleepUntilTargetTime(const PresenterFrame& frame);
  void queryDisplayTiming();
  void queryTimeDomains();
  void calibrateTimeDomains();
  uint64_t mapTimestamp(VkTimeDomainKHR srcDomain, uint64_t srcId, uint64_t time, VkTimeDomainKHR dstDomain,
                        uint64_t dstId);
  bool hasPerformanceCounterTimeDomain() const;
  void updatePresentTiming();
  void updateLastCompletedPresent(uint64_t frameId, uint64_t qpcTime);

  // Group 1: surface, swap chain and settings, under m_surfaceMutex.
  Rc<VexaDevice> m_device;
  Rc<sync::Signal> m_signal;
  Rc<VexaInstanceFunctions> m_vki;
  Rc<VexaDeviceFunctions> m_vkd;
  SurfaceProc m_surfaceProc;
  mutex m_surfaceMutex;
  condition_variable m_surfaceCond;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
  VkFullScreenExclusiveEXT m_fullScreenExclusive = VK_FULL_SCREEN_EXCLUSIVE_DISALLOWED_EXT;
  std::vector<Rc<VexaImage>> m_images;
  std::vector<PresenterSync> m_semaphores;
  // Empty, or the modes for vsync off and on that one swap chain switches
  // between per present.
  std::vector<VkPresentModeKHR> m_dynamicModes;
  VkExtent2D m_preferredExtent = {0, 0};
  VkSurfaceFormatKHR m_preferredFormat = {VK_FORMAT_UNDEFINED, VkColorSpaceKHR(0)};
  uint32_t m_vsync = 1;
  bool m_dirty = false;
  bool m_surfaceInvalid = false;
  bool m_presentIdSupported = false;
  bool m_presentWaitSupported = false;
  bool m_swapchainMaintenance = false;
  bool m_incrementalPresent = false;
  VkPresentModeKHR m_presentMode = VK_PRESENT_MODE_FIFO_KHR;
  uint32_t m_imageIndex = 0;
  uint32_t m_frameIndex = 0;
  VkResult m_acquireStatus = VK_NOT_READY;
  bool m_acquired = false;
  // Set while destroySurface runs: the submission thread acquires nothing
  // more for the swap chain once its close has begun.
  bool m_closing = false;
  bool m_freshSwapchain = false;
  VkHdrMetadataEXT m_hdrMetadata = {};
  bool m_hdrMetadataValid = false;
  bool m_hdrMetadataDirty = false;
  VkLatencySleepModeInfoNV m_latencySleepModeInfo = {};
  bool m_latencySleepModeSet = false;
  VkSemaphore m_latencySemaphore = VK_NULL_HANDLE;
  uint64_t m_latencySemaphoreValue = 0;
  bool m_latencySleepModeDirty = false;
  bool m_lowLatencyEnabled = false;

  // Group 2: the frame queue, under m_frameMutex.
  alignas(64) mutex m_frameMutex;
  condition_variable m_frameCond;
  condition_variable m_frameDrain;
  thread m_frameThread;
  uint32_t m_frameQueueNext = 0;
  uint32_t m_frameQueueRead = 0;
  std::array<PresenterFrame, 32> m_frameQueue;
  uint64_t m_lastCompletedFrameId = 0;
  uint64_t m_lastPresentedFrameId = 0;

  // Group 3: present timing, under m_timingMutex.
  alignas(64) mutex m_timingMutex;
  uint64_t m_calibrationTime = 0;
  uint64_t m_timeDomainsCounter = 0;
  std::optional<small_vector<PresenterTimeDomain, 16>> m_timeDomains;
  uint64_t m_timingPropertiesCounter = 0;
  uint64_t m_refreshDuration = 0;
  bool m_variableRefresh = false;
  bool m_timingPropertiesValid = false;
  PresenterTiming m_timing;
  PresenterCompletedPresent m_lastCompletedPresent;
  uint32_t m_presentTimingQueueSize = 32;
  double m_frameRate = 0.0;

  // Group 4: the limiter has a lock of its own.
  alignas(64) FpsLimiter m_fpsLimiter;
  bool m_gamescopeWsi = false;
  PresenterClock& m_clock;
  SurfaceSizeGate* const m_sizeGate;

  // The frame queue is a ring indexed by free-running 32-bit counters.
  static constexpr uint32_t FrameQueueSize = 32;

  friend struct PresenterLayout;
};

}  // namespace vexa
