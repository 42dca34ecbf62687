#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/hud/hud_buffer_range.h"
#include "backend/hud/hud_frame_buffers.h"
#include "backend/hud/hud_text_queue.h"
#include "backend/hud/hud_types.h"
#include "util/rc.h"

namespace vexa {
class VexaBuffer;
class VexaBufferView;
class VexaCommandList;
class VexaDevice;
class VexaImage;
class VexaImageView;
class VexaPipelineLayout;
class VexaSampler;
}  // namespace vexa

namespace vexa::hud {

// The text shaders' push_data_t, shared with the items that draw with
// their own pipelines.
struct HudPushData {
  uint32_t surfaceSize[2] = {};
  float opacity = 1.0f;
  float scale = 1.0f;
  uint32_t samplerIndex = 0;
};

static_assert(sizeof(HudPushData) == 20);

// Specialisation constants 0 (colour space) and 1 (sRGB format) of every
// HUD pipeline, over the 8 bytes given.
struct HudSpecializationInfo {
  explicit HudSpecializationInfo(const HudPipelineKey& key);

  HudSpecializationInfo(const HudSpecializationInfo&) = delete;
  HudSpecializationInfo& operator=(const HudSpecializationInfo&) = delete;

  uint32_t data[2];
  VkSpecializationMapEntry entries[2];
  VkSpecializationInfo info;
};

// Premultiplied alpha over the picture, as every HUD pipeline blends.
VkPipelineColorBlendAttachmentState premultipliedBlend();

// Debug labels of the HUD's work.
inline constexpr float HudLabelColor[4] = {240.0f, 192.0f, 220.0f, 255.0f};

// Draws all HUD text of a frame with a distance-field font: items queue
// strings, and one buffer write and one indirect draw put them on screen,
// the glyph layout done by the vertex shader. Runs on the command-stream
// thread inside the rendering pass the blitter has begun.
class HudRenderer : public HudTextQueue {
public:
  // Throws VexaError when the layout cannot be made.
  explicit HudRenderer(const Rc<VexaDevice>& device);
  ~HudRenderer();

  HudRenderer(const HudRenderer&) = delete;
  HudRenderer& operator=(const HudRenderer&) = delete;

  // Owned by the device's pipeline manager.
  const VexaPipelineLayout* pipelineLayout() const { return m_pipelineLayout; }

  // Uploads the font on the first frame, through the list's
  // initialisation buffer; sets viewport and scissor to the view.
  void beginFrame(VexaCommandList& cmdList, const VexaImageView& view, const HudOptions& options);

  // Draws what was queued since the last flush, then empties the queue.
  void flushDraws(VexaCommandList& cmdList, const VexaImageView& view);

  void endFrame(VexaCommandList& cmdList);

  // count strings whose draw infos, characters and indirect commands the
  // GPU wrote itself; textView is an R8_UINT uniform texel view.
  void drawTextIndirect(VexaCommandList& cmdList, const HudPipelineKey& key, const HudBufferRange& drawArgs,
                        const HudBufferRange& drawInfos, VexaBufferView& textView, uint32_t count);

  // This frame's values, for items drawing on the same push data.
  const HudPushData& getPushData() const { return m_pushData; }

  // The view's format and the colour space of its image.
  static HudPipelineKey getPipelineKey(const VexaImageView& view);

  // Text buffers made so far, for the tests of their reuse.
  size_t textBufferCount() const { return m_textBuffers.count(); }

private:
  struct KeyHash {
    size_t operator()(const HudPipelineKey& key) const { return key.hash(); }
  };

  VkPipeline getPipeline(const HudPipelineKey& key);
  VkPipeline createPipeline(const HudPipelineKey& key);
  void createFontResources();
  void uploadFontResources(VexaCommandList& cmdList);

  Rc<VexaDevice> m_device;
  const VexaPipelineLayout* m_pipelineLayout;
  Rc<VexaBuffer> m_fontBuffer;
  Rc<VexaImage> m_fontImage;
  Rc<VexaImageView> m_fontView;
  Rc<VexaSampler> m_fontSampler;
  HudFrameBuffers m_textBuffers;
  HudPushData m_pushData;
  std::unordered_map<HudPipelineKey, VkPipeline, KeyHash> m_pipelines;
};

}  // namespace vexa::hud
