/*
 * Collects a frame's strings and lays them out for one indirect draw. drawText appends to two
 * parallel stores, characters and draw records; HudTextBufferLayout::of turns their sizes into
 * offsets, write fills the buffer by them, and clear empties the queue for reuse.
 */
#include "backend/hud/hud_text_queue.h"

#include <cstring>

#include "backend/hud/hud_types.h"

namespace vexa::hud {

namespace {

constexpr uint32_t alignTo(uint32_t value, uint32_t alignment) {
  // Works only for alignments that are powers of two.
  return (value + alignment - 1) & ~(alignment - 1);
}

struct DrawIndirectCommand {
  uint32_t vertexCount = 0;
  uint32_t instanceCount = 0;
  uint32_t firstVertex = 0;
  uint32_t firstInstance = 0;
};

}  // namespace

HudTextBufferLayout HudTextBufferLayout::of(uint32_t textBytes, uint32_t drawCount) {
  // Commands and draw infos are both 16 bytes, so infoSize serves for both areas. 300 characters
  // and 20 draws give infoOffset 512, infoSize 512 (from 320), commandOffset 1024 and requiredSize
  // 2048 (from 1536).
  HudTextBufferLayout layout;
  layout.infoOffset = alignTo(textBytes, 256);
  layout.infoSize = alignTo(drawCount * uint32_t(sizeof(HudTextDrawInfo)), 256);
  layout.commandOffset = layout.infoOffset + layout.infoSize;
  layout.requiredSize = alignTo(layout.commandOffset + layout.infoSize, 2048);
  return layout;
}

void HudTextQueue::drawText(uint32_t size, int32_t x, int32_t y, uint32_t color, std::string_view text) {
  if (text.empty())
    return;
  // Narrowed once and used for both the record and the copied characters, so the two agree.
  const uint16_t length = uint16_t(text.size());
  m_draws.push_back({
      .textOffset = uint32_t(m_text.size()),
      .textLengthAndSize = length | (size & 0xFFFFu) << 16,
      .packedXy = packHudXy(x, y),
      .color = color,
  });
  m_text.insert(m_text.end(), text.begin(), text.begin() + length);
}

void HudTextQueue::write(const HudTextBufferLayout& layout, uint8_t* dst) const {
  // The layout must come from this queue's current sizes. Bytes from here up to requiredSize are
  // not written.
  std::memset(dst, 0, layout.commandOffset + layout.infoSize);
  std::memcpy(dst, m_text.data(), m_text.size());
  std::memcpy(dst + layout.infoOffset, m_draws.data(), m_draws.size() * sizeof(HudTextDrawInfo));
  auto* commands = reinterpret_cast<DrawIndirectCommand*>(dst + layout.commandOffset);
  for (const HudTextDrawInfo& draw : m_draws)
    *commands++ = {.vertexCount = 6 * (draw.textLengthAndSize & 0xFFFFu), .instanceCount = 1};
}

void HudTextQueue::clear() {
  m_draws.clear();
  m_text.clear();
}

}  // namespace vexa::hud
