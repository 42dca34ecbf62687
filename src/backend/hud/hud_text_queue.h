#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vexa::hud {

// One string as the text shaders read it (draw_info_t).
struct HudTextDrawInfo {
  // Index of the first character in the character area.
  uint32_t textOffset = 0;
  // Characters in bits 0-15, font size in pixels before scaling in 16-31.
  uint32_t textLengthAndSize = 0;
  // x in bits 0-15, y in 16-31, signed HUD units; negative counts from the
  // right or bottom edge.
  uint32_t packedXy = 0;
  // RGBA8, red in the lowest byte, linear.
  uint32_t color = 0;
};

static_assert(sizeof(HudTextDrawInfo) == 16);

// Where the parts of one frame's text buffer lie: characters, draw infos
// and indirect draw commands, each starting at a multiple of 256 bytes.
struct HudTextBufferLayout {
  uint32_t infoOffset = 0;
  uint32_t commandOffset = 0;
  uint32_t infoSize = 0;
  // The buffer size a frame needs, a multiple of 2048.
  uint32_t requiredSize = 0;

  static HudTextBufferLayout of(uint32_t textBytes, uint32_t drawCount);
};

// The strings the items queue during one frame, drawn together by the
// renderer in one indirect draw.
class HudTextQueue {
public:
  // x and y are kept as signed 16-bit values, the length as 16 bits; an
  // empty text queues nothing.
  void drawText(uint32_t size, int32_t x, int32_t y, uint32_t color, std::string_view text);

  bool empty() const { return m_draws.empty(); }
  const std::vector<HudTextDrawInfo>& draws() const { return m_draws; }
  const std::vector<uint8_t>& text() const { return m_text; }

  // The frame's text buffer contents in `layout`: characters, draw infos,
  // one VkDrawIndirectCommand per string, zeros between.
  void write(const HudTextBufferLayout& layout, uint8_t* dst) const;

  void clear();

private:
  std::vector<HudTextDrawInfo> m_draws;
  std::vector<uint8_t> m_text;
};

}  // namespace vexa::hud
