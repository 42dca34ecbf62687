#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor.h"
#include "backend/present/swapchain_blit_key.h"
#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

class VexaBuffer;
class VexaCommandList;
class VexaDevice;
class VexaImage;
class VexaImageView;
class VexaPipelineLayout;
class VexaSampler;

namespace hud {
class Hud;
}

// One control point of a gamma ramp: red, green, blue and alpha as 16-bit
// unsigned normalised values.
struct VexaGammaPoint {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
  uint16_t a = 0;
};

static_assert(sizeof(VexaGammaPoint) == 8);

// Writes the final picture of a frame into an acquired swap-chain image: one
// rendering pass with one full-screen draw that copies, scales or resolves
// the source, converts colour spaces, applies the gamma ramp and composites
// HUD and cursor (or draws them after the blit where the target blends
// linear values itself). Records raw Vulkan into the list it is given.
class VexaSwapchainBlitter : public RcObject {
public:
  // hud may be null. Throws VexaError when a layout or sampler cannot be made.
  VexaSwapchainBlitter(const Rc<VexaDevice>& device, const Rc<hud::Hud>& hud);
  ~VexaSwapchainBlitter();

  VexaSwapchainBlitter(const VexaSwapchainBlitter&) = delete;
  VexaSwapchainBlitter& operator=(const VexaSwapchainBlitter&) = delete;

  // Command-stream thread. A width or height of 0 in a rectangle means the
  // whole image of that view; clearColor fills what dstRect leaves. The
  // source must already be readable by fragment shaders.
  void present(VexaCommandList& cmdList, const VkClearColorValue& clearColor, VexaImageView& dstView,
               VkRect2D dstRect, VexaImageView& srcView, VkRect2D srcRect);

  // Any thread; uploaded by the next present. A count of 0 removes the ramp.
  void setGammaRamp(uint32_t count, const VexaGammaPoint* points);

  // Any thread; a zero argument removes the cursor.
  void setCursorImage(uint32_t width, uint32_t height, VkFormat format, const void* pixels);

  // Destination pixels; a width or height of 0 hides the cursor.
  void setCursorRect(int32_t x, int32_t y, uint32_t width, uint32_t height);

  // Toggled by the window thread's hotkey without the lock.
  void setShowHud(bool show) { m_showHud.store(show, std::memory_order_relaxed); }
  bool showHud() const { return m_showHud.load(std::memory_order_relaxed); }

private:
  struct BlitKeyHash {
    size_t operator()(const VexaSwapchainBlitKey& key) const { return key.hash(); }
  };
  struct CursorKeyHash {
    size_t operator()(const VexaSwapchainCursorKey& key) const { return key.hash(); }
  };

  void createSamplers();
  VkPipeline getBlitPipeline(const VexaSwapchainBlitKey& key);
  VkPipeline createBlitPipeline(const VexaSwapchainBlitKey& key);
  VkPipeline getCursorPipeline(const VexaSwapchainCursorKey& key);
  VkPipeline createCursorPipeline(const VexaSwapchainCursorKey& key);

  void recordBlit(VexaCommandList& cmdList, VexaImageView& dstView, const VkRect2D& dstRect, VexaImageView& srcView,
                  const VkRect2D& srcRect, bool composite);
  void drawCursor(VexaCommandList& cmdList, VexaImageView& dstView);
  void drawCursorIfVisible(VexaCommandList& cmdList, VexaImageView& dstView);
  uint32_t cursorSamplerIndex() const;

  void createHudImage(const VkExtent3D& extent);
  void renderHudImage(VexaCommandList& cmdList, const VkExtent3D& extent);
  void destroyHudImage();

  void uploadImage(VexaCommandList& cmdList, VexaImage& image, VexaBuffer& buffer);
  void uploadGammaRamp(VexaCommandList& cmdList);
  Rc<VexaBuffer> createUploadBuffer(size_t size, const void* data);

  void beginRendering(VexaCommandList& cmdList, VexaImageView& view, VkImageLayout layout, VkAttachmentLoadOp loadOp,
                      const VkClearColorValue& clearColor, const VkExtent2D& extent);
  void endRendering(VexaCommandList& cmdList);
  void beginLabel(VexaCommandList& cmdList, const char* name);
  void endLabel(VexaCommandList& cmdList);

  Rc<VexaDevice> m_device;
  Rc<hud::Hud> m_hud;

  vexa::mutex m_mutex;

  Rc<VexaBuffer> m_gammaUpload;
  Rc<VexaImageView> m_gammaView;
  uint32_t m_gammaCount = 0;

  Rc<VexaBuffer> m_cursorUpload;
  Rc<VexaImageView> m_cursorView;
  VkRect2D m_cursorRect = {};

  Rc<VexaSampler> m_samplers[3];

  Rc<VexaImageView> m_hudTargetView;
  Rc<VexaImageView> m_hudSampledView;

  std::atomic<bool> m_showHud = true;

  const VexaPipelineLayout* m_blitLayout = nullptr;
  const VexaPipelineLayout* m_cursorLayout = nullptr;

  std::unordered_map<VexaSwapchainBlitKey, VkPipeline, BlitKeyHash> m_blitPipelines;
  std::unordered_map<VexaSwapchainCursorKey, VkPipeline, CursorKeyHash> m_cursorPipelines;
};

}  // namespace vexa
