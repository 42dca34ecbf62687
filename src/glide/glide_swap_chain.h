#pragma once

#include <windows.h>

#include <cstdint>

#include "backend/hud/hud.h"
#include "backend/hud/hud_glide_items.h"
#include "backend/present/presenter.h"
#include "backend/present/swapchain_blitter.h"
#include "backend/submit/latency_tracker.h"
#include "glide/glide_common_texture.h"
#include "glide/glide_swap_chain_rules.h"
#include "glide/glide_types.h"
#include "util/rc.h"
#include "util/signal.h"
#include "util/small_vector.h"
#include "wsi/wsi.h"

namespace vexa {

class GlideDevice;
class VexaDevice;

// The window description grSstWinOpen hands over. The surface size is the
// buffer size unless the monitor's own resolution was asked for.
struct GlideSwapChainDesc {
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t surfaceHeight = 0;
  uint32_t surfaceWidth = 0;
  uint32_t refreshHz = 0;
  uint32_t colorBuffers = 2;
  uint32_t auxBuffers = 0;
};

// The output of one game window: the presenter, the buffers Glide draws
// into, the frame signal that paces the game, the blitter with the HUD, the
// display mode and the window hook. Lives on the game's thread; recorded
// commands hold references to what they use.
class GlideSwapChain {
public:
  // Glide buffer numbers of GetBufferTexture.
  static constexpr uint32_t FrontBuffer = 0;
  static constexpr uint32_t BackBuffer = 1;
  static constexpr uint32_t AuxBuffer = 2;
  static constexpr uint32_t DepthBuffer = 3;

  // The frame id and frame signal of a new swap chain: the first swaps
  // never wait.
  static constexpr uint64_t FirstFrameId = 3;

  // Throws VexaError when the presenter or a buffer cannot be made. Sends
  // the window nothing: Show does, once the device holds the swap chain.
  GlideSwapChain(HWND window, GlideDevice* device, const GlideSwapChainDesc& desc, GrColorFormat_t colorFormat);
  // Leaves the display mode to the owner: see Fullscreen.
  ~GlideSwapChain();

  GlideSwapChain(const GlideSwapChain&) = delete;
  GlideSwapChain& operator=(const GlideSwapChain&) = delete;

  // The display mode, the window's place and the hook: the game's window
  // hears of each, and may end the process from its window procedure.
  void Show();

  // Whether the swap chain set the display mode, which its owner gives
  // back once the swap chain is gone.
  bool Fullscreen() const { return m_monitor != nullptr; }

  // A repeated grSstWinOpen: new buffers, display mode and surface size. A
  // new window gets a presenter of its own; one without a monitor changes
  // nothing but the stored window.
  void Reconfigure(HWND window, const GlideSwapChainDesc& desc, GrColorFormat_t colorFormat);

  // Front, back, aux (the aux buffer) or depth; false for a buffer the
  // swap chain does not have, leaving out untouched.
  bool GetBufferTexture(uint32_t buffer, Rc<GlideCommonTexture>& out) const;
  // The same without a reference, for a caller that is done with it before
  // the swap chain can change its buffers; null when there is none.
  GlideCommonTexture* BufferTexture(uint32_t buffer) const;

  // Presents the front buffer and, with swap, exchanges the images of the
  // colour buffers so that the frame drawn into the back buffer is shown by
  // the next present. Paces the calling thread on the frame signal.
  void BufferSwap(bool swap, uint32_t interval);

  uint32_t GetFrameLatency() const { return GlideFrameLatency(m_desc.colorBuffers); }
  // Blocks until no more presents are outstanding than the frame latency.
  void WaitForFrameLatency();

  HWND Window() const { return m_window; }
  const GlideSwapChainDesc& Desc() const { return m_desc; }
  GlideRect DestinationRect() const { return m_dstRect; }
  uint64_t FrameId() const { return m_frameId; }
  const Rc<sync::CallbackFence>& FrameSignal() const { return m_frameSignal; }
  const Rc<Presenter>& GetPresenter() const { return m_presenter; }
  const Rc<VexaSwapchainBlitter>& Blitter() const { return m_blitter; }
  const Rc<hud::Hud>& Hud() const { return m_hud; }
  const Rc<hud::HudLatencyItem>& LatencyItem() const { return m_latencyItem; }
  const small_vector<Rc<GlideCommonTexture>, 3>& ColorBuffers() const { return m_colorBuffers; }
  const small_vector<Rc<GlideCommonTexture>, 1>& AuxBuffers() const { return m_auxBuffers; }
  const small_vector<Rc<GlideCommonTexture>, 1>& MiscBuffers() const { return m_miscBuffers; }

private:
  void SetDesc(const GlideSwapChainDesc& desc, GrColorFormat_t colorFormat);
  void CreateFrameFence();
  void CreatePresenter();
  void CreateBackBuffers();
  void DestroyBackBuffers();
  void CreateBlitter();
  void EnterFullscreen();
  void DestroyLatencyTracker();
  void UpdateRefreshRate();
  void UpdateFrameRateLimit(uint32_t interval);
  bool Present(const Rc<VexaImageView>& source, VexaLatencyStats& stats);

  GlideSwapChainDesc m_desc;
  GrColorFormat_t m_colorFormat = GR_COLORFORMAT_ARGB;
  GlideDevice* const m_device;
  Rc<VexaDevice> m_vexaDevice;
  HMONITOR m_monitor = nullptr;
  wsi::WindowState m_windowState;
  HWND m_window = nullptr;
  const VkColorSpaceKHR m_surfaceColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  small_vector<Rc<GlideCommonTexture>, 3> m_colorBuffers;
  small_vector<Rc<GlideCommonTexture>, 1> m_auxBuffers;
  // The depth buffer.
  small_vector<Rc<GlideCommonTexture>, 1> m_miscBuffers;
  Rc<hud::Hud> m_hud;
  Rc<VexaSwapchainBlitter> m_blitter;
  Rc<VexaLatencyTracker> m_latencyTracker;
  // Fed by BufferSwap; null unless the HUD shows "latency".
  Rc<hud::HudLatencyItem> m_latencyItem;
  Rc<Presenter> m_presenter;
  GlideRect m_srcRect;
  GlideRect m_dstRect;
  double m_frameRateLimit = 0.0;
  double m_refreshRate = 0.0;
  bool m_refreshUnknown = true;
  uint64_t m_frameId = FirstFrameId;
  Rc<sync::CallbackFence> m_frameSignal;
};

// Exchanges the images of neighbouring colour buffers from the back on:
// the front takes the back's image, each later buffer the next one's, the
// last the old front's. Names, CPU copies and states stay in place.
void GlideRotateImages(small_vector<Rc<GlideCommonTexture>, 3>& buffers);

}  // namespace vexa
