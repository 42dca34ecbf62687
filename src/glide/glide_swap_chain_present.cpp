#include <algorithm>
#include <cmath>
#include <utility>

#include "backend/context/context.h"
#include "backend/device/device.h"
#include "glide/glide_device.h"
#include "glide/glide_swap_chain.h"

namespace vexa {

namespace {

VkRect2D ToVkRect(const GlideRect& rect) {
  return {{rect.x0, rect.y0}, {uint32_t(rect.x1 - rect.x0), uint32_t(rect.y1 - rect.y0)}};
}

Rc<VexaImageView> TargetView(VexaImage& image) {
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  key.format = image.info().format;
  key.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  key.mipIndex = 0;
  key.mipCount = 1;
  key.layerIndex = 0;
  key.layerCount = 1;
  return image.getOrCreateView(key);
}

// What "vexa-cs" needs to blit one frame and queue its present; the
// references keep everything alive should the swap chain be reconfigured
// or destroyed before the command runs.
struct GlidePresentCommand {
  Rc<VexaDevice> device;
  Rc<Presenter> presenter;
  Rc<VexaSwapchainBlitter> blitter;
  VkColorSpaceKHR colorSpace;
  Rc<VexaImageView> source;
  VkRect2D sourceRect;
  Rc<VexaImageView> target;
  VkRect2D targetRect;
  PresenterSync sync;
  uint64_t frameId;
  Rc<VexaLatencyTracker> tracker;

  void operator()(VexaContext* context) const {
    VexaImage& sourceImage = *source->image();
    if (sourceImage.info().colorSpace != uint32_t(colorSpace)) {
      VexaImageUsageInfo usage;
      usage.colorSpace = uint32_t(colorSpace);
      context->ensureImageCompatibility(sourceImage, usage);
    }
    Rc<VexaCommandList> list = context->beginExternalRendering();
    blitter->present(*list, VkClearColorValue{}, *target, targetRect, *source, sourceRect);
    list->setWsiSemaphores(sync);
    context->flushCommandList(nullptr, nullptr);
    device->presentImage(presenter, tracker, frameId, 0, nullptr, nullptr);
  }
};

}  // namespace

void GlideSwapChain::BufferSwap(bool swap, uint32_t interval) {
  const GlideOptions& options = m_device->Options();
  if (options.presentInterval >= 0)
    interval = uint32_t(options.presentInterval);
  m_presenter->setSyncInterval(interval);
  UpdateRefreshRate();
  UpdateFrameRateLimit(interval);

  // CPU-written pixels of every buffer the exchange moves reach their
  // images first; without the exchange the front buffer alone is shown.
  const size_t uploads = swap ? m_colorBuffers.size() : std::min<size_t>(m_colorBuffers.size(), 1);
  for (size_t i = 0; i < uploads; i++)
    m_colorBuffers[i]->ConsiderUpload();

  m_device->EndFrame(m_latencyTracker);
  m_device->Finish();
  if (m_latencyTracker)
    m_latencyTracker->notifyCpuPresentBegin(m_frameId + 1);

  // The front buffer as it stands before this swap's exchange.
  Rc<VexaImageView> source = m_colorBuffers[0]->GetImageView(0);
  PresenterSync sync;
  Rc<VexaImage> image;
  const VkResult result = m_presenter->acquireNextImage(sync, image);
  const bool acquired = result >= 0 && result != VK_NOT_READY;
  if (acquired) {
    m_frameId++;
    // Scaled into the image the presenter made: a surface that did not take
    // the size asked for still shows the whole picture.
    const VkExtent3D extent = image->info().extent;
    const GlideRect targetRect = GlideLetterbox(m_desc.width, m_desc.height, extent.width, extent.height);
    const GlideRect sourceRect = {
        .x0 = 0, .y0 = 0, .x1 = int32_t(std::max(m_desc.width, 1u)), .y1 = int32_t(std::max(m_desc.height, 1u))};
    m_device->Record(GlidePresentCommand{.device = m_vexaDevice,
                                         .presenter = m_presenter,
                                         .blitter = m_blitter,
                                         .colorSpace = m_surfaceColorSpace,
                                         .source = source,
                                         .sourceRect = ToVkRect(sourceRect),
                                         .target = TargetView(*image),
                                         .targetRect = ToVkRect(targetRect),
                                         .sync = sync,
                                         .frameId = m_frameId,
                                         .tracker = m_latencyTracker});
    // Handed over now rather than at the next flush, so the present is not
    // held back.
    m_device->EmitCurrentChunk();
  }

  VexaLatencyStats stats = {};
  if (acquired && result == VK_SUCCESS && m_latencyTracker) {
    m_latencyTracker->notifyCpuPresentEnd(m_frameId);
    WaitForFrameLatency();
    stats = m_latencyTracker->getStatistics(m_frameId);
    m_latencyTracker->sleepAndBeginFrame(m_frameId + 1, std::abs(m_frameRateLimit));
    m_device->BeginFrame(m_latencyTracker, m_frameId + 1);
  } else {
    if (m_latencyTracker)
      m_latencyTracker->discardTimings();
    WaitForFrameLatency();
  }
  // A zero record tells the item that this frame has no figures.
  if (m_latencyItem)
    m_latencyItem->accumulateStats(stats);

  if (swap && m_colorBuffers.size() >= 2) {
    GlideRotateImages(m_colorBuffers);
    // Each buffer now shows an image the GPU wrote: an LFB read of it reads
    // that image back.
    for (const Rc<GlideCommonTexture>& buffer : m_colorBuffers)
      buffer->SetState(GlideCommonTexture::GpuNewer);
  }
}

void GlideSwapChain::WaitForFrameLatency() {
  const uint64_t latency = GetFrameLatency();
  if (m_frameId > latency)
    m_frameSignal->wait(m_frameId - latency);
}

void GlideSwapChain::UpdateRefreshRate() {
  if (!m_refreshUnknown || m_monitor)
    return;
  m_refreshUnknown = false;
  m_refreshRate = 0.0;
  const HMONITOR monitor = wsi::getWindowMonitor(m_window);
  wsi::DisplayMode mode;
  if (monitor && wsi::getCurrentDisplayMode(monitor, &mode) && mode.refreshRate.denominator)
    m_refreshRate = double(mode.refreshRate.numerator) / double(mode.refreshRate.denominator);
}

void GlideSwapChain::UpdateFrameRateLimit(uint32_t interval) {
  const bool limitAtRefresh = m_monitor || m_vexaDevice->options().latencySleep == Tristate::True;
  const std::optional<double> limit =
      GlideFrameRateLimit(m_device->Options().maxFrameRate, interval, m_refreshRate, limitAtRefresh);
  if (!limit)
    return;
  m_presenter->setFrameRateLimit(*limit, GetFrameLatency());
  m_frameRateLimit = *limit;
}

}  // namespace vexa
