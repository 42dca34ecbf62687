/*
 * Builds and tears down what one game window is shown through, and looks up its buffers by Glide
 * number. Construction makes the frame fence, presenter, buffers and blitter in that order, and
 * Show then touches the window itself. Work on images and latency tracking goes to the command
 * stream as injected chunks that hold their own references. Window and display-mode changes run
 * under a GlideDeviceLend. Reconfigure reuses the same helpers, all of which read m_desc, so the
 * description is stored first.
 */
#include "glide/glide_swap_chain.h"

#include <algorithm>
#include <string>
#include <utility>

#include "backend/context/context.h"
#include "backend/device/device.h"
#include "glide/glide_device.h"
#include "glide/glide_log.h"
#include "glide/glide_window_hook.h"
#include "util/env.h"
#include "util/sleep.h"

namespace vexa {

namespace {

// A zero width or height becomes 1, since Vulkan allows no empty image; BufferSwap clamps its
// source rectangle the same way.
GlideCommonTextureDesc BufferDesc(std::string name, const GlideSwapChainDesc& desc, VkFormat format, int32_t kind) {
  GlideCommonTextureDesc buffer;
  buffer.name = std::move(name);
  buffer.width = std::max(desc.width, 1u);
  buffer.height = std::max(desc.height, 1u);
  buffer.mipLevels = 1;
  buffer.format = format;
  buffer.kind = kind;
  return buffer;
}

}  // namespace

GlideSwapChain::GlideSwapChain(HWND window, GlideDevice* device, const GlideSwapChainDesc& desc,
                               GrColorFormat_t colorFormat)
: m_desc(desc), m_colorFormat(colorFormat), m_device(device), m_vexaDevice(device->Device()), m_window(window) {
  // The order matters: the presenter is handed the frame signal, and CreateBlitter adds the
  // latency item only if CreatePresenter has left a latency tracker.
  CreateFrameFence();
  CreatePresenter();
  CreateBackBuffers();
  CreateBlitter();
  m_monitor = wsi::getWindowMonitor(m_window);
}

void GlideSwapChain::Show() {
  // A window off every monitor is still presented to, without a mode
  // switch, hotkeys or hook.
  if (!m_monitor)
    return;
  GlideWindowHook::PublishBlitter(m_blitter);
  {
    // The braces end this lend before EnterFullscreen takes its own, which has a different reach.
    const GlideDeviceLend lend = m_device->Lend(m_window, GlideLendReach::Window);
    GlideWindowHook::Hook(m_window);
  }
  // After the hook: a resize the window's thread had begun unseen is over
  // once that thread has carried out the full-screen change, so no swap
  // chain is made in the middle of it.
  EnterFullscreen();
}

GlideSwapChain::~GlideSwapChain() {
  // At process exit the threads and windows may be gone already.
  if (env::isDllShutdownInProgress())
    return;
  {
    // The hooked window can differ from m_window, because Reconfigure moves to a new window and
    // leaves the hook on the first.
    const GlideDeviceLend lend = m_device->Lend(GlideWindowHook::HookedWindow(), GlideLendReach::Window);
    GlideWindowHook::Unhook();
  }
  GlideWindowHook::ClearPublished();
  // The surface goes explicitly, since recorded present commands may still hold the presenter
  // after this object is gone.
  m_presenter->destroySurface();
  DestroyLatencyTracker();
  DestroyBackBuffers();
}

void GlideSwapChain::SetDesc(const GlideSwapChainDesc& desc, GrColorFormat_t colorFormat) {
  m_desc = desc;
  m_colorFormat = colorFormat;
}

// The signal starts at the current frame id, 3. With a frame latency of 2, the first presented
// frame is 4 and waits for 4 - 2 = 2, which is already reached.
void GlideSwapChain::CreateFrameFence() { m_frameSignal = new sync::CallbackFence(m_frameId); }

void GlideSwapChain::CreatePresenter() {
  const Rc<VexaInstance>& instance = m_vexaDevice->instance();
  const HWND window = m_window;
  const PresenterDesc desc{.sizeGate = &GlideWindowHook::SizeGate()};
  // The callback holds copies of the instance reference and the window handle, not this object. A
  // later change of m_window does not reach it, so a new window needs a new presenter.
  m_presenter = new Presenter(m_vexaDevice, m_frameSignal, desc, [instance, window](VkSurfaceKHR* surface) {
    return wsi::createSurface(window, instance->vkl()->vkGetInstanceProcAddr(), instance->handle(), surface);
  });
  m_presenter->setSurfaceFormat({VK_FORMAT_R8G8B8A8_UNORM, m_surfaceColorSpace});
  m_presenter->setSurfaceExtent({m_desc.surfaceWidth, m_desc.surfaceHeight});
  m_presenter->setFrameRateLimit(m_frameRateLimit, GetFrameLatency());
  m_latencyTracker = m_vexaDevice->createLatencyTracker(m_presenter);
}

void GlideSwapChain::CreateBackBuffers() {
  // BufferTexture finds buffers by position, so a rebuild must start from empty lists.
  DestroyBackBuffers();
  m_colorBuffers.reserve(m_desc.colorBuffers);
  m_auxBuffers.reserve(m_desc.auxBuffers);
  for (uint32_t i = 0; i < m_desc.colorBuffers; i++) {
    m_colorBuffers.push_back(new GlideCommonTexture(
        m_device, BufferDesc("backbuffer " + std::to_string(i), m_desc, VK_FORMAT_R8G8B8A8_UNORM,
                             GlideTextureKind::ColorBuffer)));
  }
  // Made whatever the description counts, so the depth buffer is entry 0 of its list.
  m_miscBuffers.push_back(
      new GlideCommonTexture(m_device, BufferDesc("depth", m_desc, VK_FORMAT_D16_UNORM, GlideTextureKind::DepthBuffer)));
  for (uint32_t i = 0; i < m_desc.auxBuffers; i++) {
    m_auxBuffers.push_back(new GlideCommonTexture(
        m_device, BufferDesc("auxbuffer " + std::to_string(i), m_desc, VK_FORMAT_R8G8B8A8_UNORM,
                             GlideTextureKind::AuxBuffer)));
  }

  // Ahead of the queued chunks: the next draw may already target them.
  small_vector<Rc<VexaImage>, 5> images;
  for (const Rc<GlideCommonTexture>& buffer : m_colorBuffers)
    images.push_back(buffer->Image());
  for (const Rc<GlideCommonTexture>& buffer : m_auxBuffers)
    images.push_back(buffer->Image());
  for (const Rc<GlideCommonTexture>& buffer : m_miscBuffers)
    images.push_back(buffer->Image());
  const std::string message = "Buffers initialized: " + std::to_string(m_colorBuffers.size()) + " back, " +
                              std::to_string(m_auxBuffers.size()) + " aux, " +
                              std::to_string(m_miscBuffers.size()) + " misc";
  GlideDevice::ChunkRef chunk = m_device->AllocCsChunk();
  // The chunk owns references to the images, so they outlive a rebuild that comes before it runs.
  // Starting from the undefined layout means no earlier contents are kept.
  chunk->push([images = std::move(images), message](VexaContext* context) {
    for (const Rc<VexaImage>& image : images)
      context->initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    GlideLogInfo(message);
  });
  m_device->InjectCsChunk(std::move(chunk), false);
}

void GlideSwapChain::DestroyBackBuffers() {
  while (!m_auxBuffers.empty())
    m_auxBuffers.pop_back();
  while (!m_colorBuffers.empty())
    m_colorBuffers.pop_back();
  while (!m_miscBuffers.empty())
    m_miscBuffers.pop_back();
}

void GlideSwapChain::CreateBlitter() {
  m_hud = hud::Hud::createHud(m_vexaDevice);
  // A scale of 1 counts as not chosen and follows the surface height: 480 lines give 0.625, 1536
  // give 2. Any other scale is kept.
  if (m_hud->options().scale == 1.0f)
    m_hud->setScale(float(m_desc.surfaceHeight) / 768.0f);
  hud::HudItemSet& items = m_hud->items();
  if (items.isEnabled("api")) {
    const size_t at = items.empty() ? 0 : 1;
    items.insertItem(at, new hud::HudClientApiItem(GlideClientApiText(m_device->Api(), m_device->Board().name)));
  }
  m_latencyItem = nullptr;
  if (m_latencyTracker && items.isEnabled("latency")) {
    m_latencyItem = new hud::HudLatencyItem(perf_clock::now().time_since_epoch().count());
    // Fifth place at the latest: with two items present it goes in at index 2, with seven at index
    // 4.
    items.insertItem(std::min<size_t>(items.items().size(), 4), m_latencyItem);
  }
  GlideWindowHook::PublishHud(m_hud);
  m_blitter = new VexaSwapchainBlitter(m_vexaDevice, m_hud);
}

void GlideSwapChain::EnterFullscreen() {
  wsi::DisplayMode mode;
  mode.width = m_desc.surfaceWidth;
  mode.height = m_desc.surfaceHeight;
  mode.refreshRate = {.numerator = m_desc.refreshHz, .denominator = 1};
  mode.bitsPerPixel = 32;
  mode.interlaced = false;
  {
    // The mode switch tells every window of the display, and the window's
    // new style and place are its thread's to apply.
    const GlideDeviceLend lend = m_device->Lend(m_window, GlideLendReach::DisplayModes);
    wsi::setWindowMode(m_monitor, m_window, &m_windowState, mode);
    wsi::enterFullscreenMode(m_monitor, m_window, &m_windowState, true);
  }

  // The mode is read back because the display may run at another rate than the one requested. A
  // rate of 60000/1001 gives about 59.94; a failed query or zero denominator leaves 0.
  // UpdateFrameRateLimit uses the result.
  m_refreshRate = 0.0;
  wsi::DisplayMode current;
  if (wsi::getCurrentDisplayMode(m_monitor, &current) && current.refreshRate.denominator)
    m_refreshRate = double(current.refreshRate.numerator) / double(current.refreshRate.denominator);
  m_refreshUnknown = false;
}

void GlideSwapChain::DestroyLatencyTracker() {
  if (!m_latencyTracker)
    return;
  GlideDevice::ChunkRef chunk = m_device->AllocCsChunk();
  // Moving the tracker into the command empties the member, so a second call returns early.
  // Tracking ends on the context, behind the commands that ran before it.
  chunk->push([tracker = std::move(m_latencyTracker)](VexaContext* context) { context->endLatencyTracking(tracker); });
  m_device->InjectCsChunk(std::move(chunk), false);
}

void GlideSwapChain::Reconfigure(HWND window, const GlideSwapChainDesc& desc, GrColorFormat_t colorFormat) {
  const bool newWindow = window != m_window;
  if (newWindow) {
    m_window = window;
    m_monitor = wsi::getWindowMonitor(m_window);
    if (!m_monitor)
      return;
  }
  SetDesc(desc, colorFormat);
  CreateBackBuffers();
  if (newWindow) {
    // Frames belong on the new window: its own surface, and with it a
    // presenter and latency tracker of its own. The hook stays on the
    // first window.
    m_presenter->destroySurface();
    // The old tracker must be handed off before CreatePresenter assigns a new one to the same
    // member.
    DestroyLatencyTracker();
    CreatePresenter();
  } else {
    m_presenter->setSurfaceExtent({m_desc.surfaceWidth, m_desc.surfaceHeight});
    // Set again because the frame latency depends on the number of colour buffers, which the new
    // description may have changed.
    m_presenter->setFrameRateLimit(m_frameRateLimit, GetFrameLatency());
  }
  if (m_monitor)
    EnterFullscreen();
}

bool GlideSwapChain::GetBufferTexture(uint32_t buffer, Rc<GlideCommonTexture>& out) const {
  GlideCommonTexture* found = BufferTexture(buffer);
  if (!found)
    return false;
  out = found;
  return true;
}

// Front and back are entries 0 and 1, and a third colour buffer has no number here. A swap
// exchanges images inside the entries, so the returned pointer stays valid across it, but not
// across CreateBackBuffers.
GlideCommonTexture* GlideSwapChain::BufferTexture(uint32_t buffer) const {
  if (buffer == FrontBuffer && !m_colorBuffers.empty())
    return m_colorBuffers[0].ptr();
  if (buffer == BackBuffer && m_colorBuffers.size() >= 2)
    return m_colorBuffers[1].ptr();
  // Draws and clears into the aux buffer reach the one aux buffer there is.
  if (buffer == AuxBuffer && !m_auxBuffers.empty())
    return m_auxBuffers[0].ptr();
  if (buffer == DepthBuffer && !m_miscBuffers.empty())
    return m_miscBuffers[0].ptr();
  return nullptr;
}

void GlideRotateImages(small_vector<Rc<GlideCommonTexture>, 3>& buffers) {
  // Images A, B, C become B, A, C after the first step and B, C, A after the second. Fewer than
  // two buffers are left as they are.
  for (size_t i = 1; i < buffers.size(); i++)
    buffers[i - 1]->ExchangeImages(*buffers[i]);
}

}  // namespace vexa
