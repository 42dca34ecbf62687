#pragma once

#include <cstdint>
#include <string>

#include "backend/hud/hud_text_item.h"
#include "backend/submit/latency_tracker.h"
#include "util/spinlock.h"

namespace vexa::hud {

// "api": the client API and the emulated board, given by the Glide swap
// chain.
class HudClientApiItem : public HudTextItem {
public:
  explicit HudClientApiItem(std::string text) : m_text(std::move(text)) {}

  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  sync::Spinlock m_lock;
  std::string m_text;
};

// "latency": average frame latency and sleep over half a second, fed by
// the Glide swap chain on the game's thread; hidden until frames report a
// latency and again after about ten seconds without any.
class HudLatencyItem : public HudTextItem {
public:
  explicit HudLatencyItem(int64_t time) : m_lastUpdate(time) {}

  // Game thread. A zero latency discards what was gathered so far.
  void accumulateStats(const VexaLatencyStats& stats);

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  static constexpr uint32_t HiddenAfter = 20;

  sync::Spinlock m_lock;
  uint64_t m_totalLatency = 0;
  uint64_t m_totalSleep = 0;
  uint32_t m_frameCount = 0;
  uint32_t m_hiddenUpdates = HiddenAfter;
  std::string m_latencyText;
  std::string m_sleepText;
  int64_t m_lastUpdate;
};

}  // namespace vexa::hud
