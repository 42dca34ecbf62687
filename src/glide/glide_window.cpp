#include "glide/glide_window.h"

#include <algorithm>
#include <exception>
#include <string>

#include "glide/glide_device.h"
#include "glide/glide_log.h"
#include "glide/glide_swap_chain.h"
#include "glide/glide_tables.h"
#include "util/error.h"
#include "wsi/wsi.h"

namespace vexa {

namespace {

constexpr uint64_t kSynchronizeAll = GlideDevice::CommandStream::Thread::SynchronizeAll;

bool Matches(int32_t pattern, int32_t code) {
  return pattern == kGlideAny || pattern == kGlideAnyEncoded || pattern == code;
}

// An encoded resolution names any extent up to 65535 x 65535, or an empty
// one: buffers the device cannot render to would fail to be made.
bool DeviceRendersExtent(const VexaDevice& device, uint32_t width, uint32_t height) {
  const VkPhysicalDeviceLimits& limits = device.properties().core.properties.limits;
  return width && height && width <= std::min(limits.maxImageDimension2D, limits.maxFramebufferWidth) &&
         height <= std::min(limits.maxImageDimension2D, limits.maxFramebufferHeight);
}

}  // namespace

// Nests: the process's end may close the output from inside an open.
class GlideDevice::OutputChange {
public:
  explicit OutputChange(GlideDevice& device)
  : m_device(device), m_outer(device.m_outputChanging.exchange(true, std::memory_order_relaxed)) {}
  ~OutputChange() { m_device.m_outputChanging.store(m_outer, std::memory_order_relaxed); }

  OutputChange(const OutputChange&) = delete;
  OutputChange& operator=(const OutputChange&) = delete;

private:
  GlideDevice& m_device;
  const bool m_outer;
};

FxU32 GlideDevice::WindowOpen(HWND window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                               GrColorFormat_t colorFormat, FxI32 origin, FxI32 colorBuffers, FxI32 auxBuffers,
                               bool takeFocus) {
  GlideDeviceLock lock = Lock();
  if (OutputChanging()) {
    GlideLogWarn("A Glide output open inside another call that opens or closes the output is refused: that call "
                 "still uses the output");
    return 0;
  }
  FxU32 opened = 0;
  {
    const OutputChange change(*this);
    if (takeFocus) {
      // Activates the window, which is its own thread's to do; with the
      // threads' input joined, the window that loses the focus hears of it
      // too, and a window procedure there that closes the output or shuts
      // down is refused as inside the open.
      const GlideDeviceLend lend = Lend(window, GlideLendReach::Focus);
      SetFocus(window);
    }
    opened = OpenOutput(window, resolution, refresh, colorFormat, origin, colorBuffers, auxBuffers);
  }
  if (!opened)
    KeepOutputWhileWindowLives();
  return opened;
}

// A refused open leaves the game the output it had, but not one whose
// window was destroyed meanwhile: its surface is lost, and every later
// present would only fail. Inside a call that changes the output, that
// call still works on it.
void GlideDevice::KeepOutputWhileWindowLives() {
  GlideDeviceLock lock = Lock();
  if (m_swapChain && !OutputChanging() && !IsWindow(m_swapChain->Window()))
    CloseOutput();
}

FxU32 GlideDevice::OpenOutput(HWND window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                              GrColorFormat_t colorFormat, FxI32 origin, FxI32 colorBuffers, FxI32 auxBuffers) {
  if (colorBuffers != 2 && colorBuffers != 3) {
    GlideLogErr("Expected double or tripple-buffering");
    return 0;
  }
  if (auxBuffers < 0 || auxBuffers > 1) {
    GlideLogErr("Expected no or single aux buffer");
    return 0;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  if (!GlideResolutionToExtent(resolution, &width, &height, resolution > 255) ||
      !DeviceRendersExtent(*m_device, width, height)) {
    GlideLogErr("Invalid resolution passed");
    return 0;
  }
  uint32_t refreshHz = 0;
  if (!GlideRefreshToHz(refresh, &refreshHz, refresh > 255)) {
    GlideLogErr("Invalid refresh rate passed");
    return 0;
  }
  // Looked up before any state changes, so a refused open leaves the game's
  // state as it was.
  const HMONITOR monitor = wsi::getWindowMonitor(window);
  if (!monitor) {
    GlideLogErr("Window resides on unknown monitor");
    return 0;
  }

  GlideSwapChainDesc desc;
  desc.width = width;
  desc.height = height;
  desc.surfaceWidth = width;
  desc.surfaceHeight = height;
  wsi::DisplayMode mode;
  if (m_options.useMonitorResolution && wsi::getCurrentDisplayMode(monitor, &mode)) {
    desc.surfaceWidth = mode.width;
    desc.surfaceHeight = mode.height;
  }
  desc.refreshHz = refreshHz;
  desc.colorBuffers = uint32_t(colorBuffers);
  desc.auxBuffers = uint32_t(auxBuffers);

  try {
    if (m_swapChain) {
      m_swapChain->Reconfigure(window, desc, colorFormat);
      ExecuteFlush();
      SynchronizeCsThread(kSynchronizeAll);
      // The next draw binds the new buffers.
      Record([](VexaContext* context) { context->bindRenderTargets(VexaRenderTargets{}, 0); });
    } else {
      m_swapChain = std::make_unique<GlideSwapChain>(window, this, desc, colorFormat);
      // Only now may the window hear of the output: an end from the game's
      // window procedure releases the device with all of it.
      m_swapChain->Show();
    }
  } catch (const VexaError& error) {
    GlideLogErr(std::string("grSstWinOpen: ") + error.message());
    // A new configuration that failed part way has left the output without
    // all of its buffers; the next swap would reach for them.
    if (m_swapChain)
      CloseOutput();
    return 0;
  }
  // The game's window procedures ran inside Show and Reconfigure.
  if (!m_swapChain) {
    GlideLogErr("grSstWinOpen: the output was closed while it opened");
    return 0;
  }

  m_state.SetColorFormat(colorFormat);
  m_state.SetOrigin(origin);
  m_state.SetViewport(0, 0, FxI32(width), FxI32(height));
  m_state.SetClipWindow(0, 0, FxI32(width), FxI32(height));
  m_windowColorBuffers = uint32_t(colorBuffers);
  m_windowAuxBuffers = uint32_t(auxBuffers);
  m_window = window;
  m_windowWidth = width;
  m_windowHeight = height;
  m_windowRefreshHz = refreshHz;

  m_state.MarkDirty(GlideDirtyFlag::All);
  UpdateFixedFunction();
  ExecuteFlush();
  SynchronizeCsThread(kSynchronizeAll);
  m_swapChain->BufferSwap(true, 0);
  return 1;
}

bool GlideDevice::WindowClose() {
  GlideDeviceLock lock = Lock();
  if (OutputChanging()) {
    GlideLogWarn("A Glide output close inside another call that opens or closes the output is ignored: that call "
                 "still uses the output");
    return false;
  }
  CloseOutput();
  return true;
}

void GlideDevice::CloseOutput() {
  GlideDeviceLock lock = Lock();
  if (!m_swapChain)
    return;
  const OutputChange change(*this);
  if (m_options.deviceReset) {
    // The device stays for the next open, but the output goes: a swap chain
    // kept past the close outlives the game's window, and its presents and
    // surface then race the process's end. The draws let go of its buffers
    // first, and nothing the closed output had in flight remains.
    Record([](VexaContext* context) { context->bindRenderTargets(VexaRenderTargets{}, 0); });
    m_state.MarkDirty(GlideDirtyFlag::Framebuffer);
    WaitIdle();
  }
  DestroySwapChain();
}

void GlideDevice::DestroySwapChain() {
  // Also from the device's end, whose lends must admit no output change.
  const OutputChange change(*this);
  // The mode goes back once the output is gone: the game's windows hear of
  // it (WM_DISPLAYCHANGE), and an end from there finds the device whole.
  const bool fullscreen = m_swapChain->Fullscreen();
  const HWND window = m_swapChain->Window();
  m_swapChain.reset();
  if (fullscreen) {
    const GlideDeviceLend lend = Lend(window, GlideLendReach::DisplayModes);
    wsi::restoreDisplayModes();
  }
}

void GlideDevice::BufferSwap(FxU32 interval) {
  GlideDeviceLock lock = Lock();
  if (!m_swapChain)
    return;
  m_swapChain->BufferSwap(true, interval);
  // The images behind the render targets changed.
  m_state.MarkDirty(GlideDirtyFlag::Framebuffer);
}

FxI32 GlideDevice::QueryResolutions(const GlideResolutionRecord* pattern, GlideResolutionRecord* output) {
  GlideDeviceLock lock = Lock();
  if (!pattern)
    return 0;
  const HMONITOR monitor = wsi::getWindowMonitor(m_window);
  if (!monitor)
    return 0;
  const bool encodedResolution = pattern->resolution == kGlideAnyEncoded;
  const bool encodedRefresh = pattern->refresh == kGlideAnyEncoded;
  FxI32 bytes = 0;
  wsi::DisplayMode mode;
  for (uint32_t index = 0; wsi::getDisplayMode(monitor, index, &mode); index++) {
    if (mode.bitsPerPixel != 32)
      continue;
    GrScreenResolution_t resolution = 0;
    if (!GlideExtentToResolution(mode.width, mode.height, &resolution, encodedResolution))
      continue;
    const uint32_t hz = mode.refreshRate.denominator ? mode.refreshRate.numerator / mode.refreshRate.denominator : 0;
    GrScreenRefresh_t refresh = 0;
    if (!GlideHzToRefresh(hz, &refresh, encodedRefresh))
      continue;
    if (!Matches(pattern->resolution, int32_t(resolution)) || !Matches(pattern->refresh, int32_t(refresh)))
      continue;
    if (output)
      *output++ = {.resolution = int32_t(resolution), .refresh = int32_t(refresh), .numColorBuffers = 3,
                   .numAuxBuffers = 1};
    bytes += FxI32(sizeof(GlideResolutionRecord));
  }
  return bytes;
}

}  // namespace vexa
