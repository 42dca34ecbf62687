/*
 * The latency item sums per-frame reports under its lock, and update turns the sums into averages
 * about every half second for drawTexts to show; the other item draws one stored text under its
 * own lock.
 */
#include "backend/hud/hud_glide_items.h"

#include <mutex>

#include "backend/hud/hud_number_format.h"

namespace vexa::hud {

HudPos HudClientApiItem::drawTexts(HudTextQueue& text, HudPos position) {
  std::lock_guard lock(m_lock);
  text.drawText(HudRowTextSize, position.x, position.y + 16, HudWhite, m_text);
  return {position.x, position.y + 24};
}

void HudLatencyItem::accumulateStats(const VexaLatencyStats& stats) {
  std::lock_guard lock(m_lock);
  if (stats.frameLatency) {
    m_totalLatency += stats.frameLatency;
    m_totalSleep += stats.sleepDuration;
    m_frameCount++;
  } else {
    // A report without latency discards the sums, so an average doesn't mix frames from before and
    // after the gap.
    m_totalLatency = 0;
    m_totalSleep = 0;
    m_frameCount = 0;
  }
}

void HudLatencyItem::update(int64_t time) {
  if ((time - m_lastUpdate) / 1000 <= 499'999)
    return;
  std::lock_guard lock(m_lock);
  if (!m_frameCount) {
    m_latencyText = "--";
    m_sleepText = "--";
    // The count stops at HiddenAfter, where drawTexts leaves the rows out; one interval with data
    // resets it.
    if (m_hiddenUpdates < HiddenAfter)
      m_hiddenUpdates++;
  } else {
    const int64_t count = m_frameCount;
    // Microseconds become tenths of a millisecond, both divisions truncating: 50,000 over 3 frames
    // gives 16,666, then 166, shown as 16.6 ms.
    m_latencyText = formatTenths(int64_t(m_totalLatency) / count / 100) + " ms";
    m_sleepText = formatTenths(int64_t(m_totalSleep) / count / 100) + " ms";
    m_totalLatency = 0;
    m_totalSleep = 0;
    m_frameCount = 0;
    m_hiddenUpdates = 0;
  }
  m_lastUpdate = time;
}

HudPos HudLatencyItem::drawTexts(HudTextQueue& text, HudPos position) {
  if (m_hiddenUpdates >= HiddenAfter)
    return position;
  constexpr uint32_t Color = 0xFFFF60A0u;
  text.drawText(HudRowTextSize, position.x, position.y + 16, Color, "Latency: ");
  text.drawText(HudRowTextSize, position.x + 108, position.y + 16, HudWhite, m_latencyText);
  text.drawText(HudRowTextSize, position.x, position.y + 36, Color, "Sleep: ");
  text.drawText(HudRowTextSize, position.x + 108, position.y + 36, HudWhite, m_sleepText);
  return {position.x, position.y + 44};
}

}  // namespace vexa::hud
