#pragma once

#include <cstdint>
#include <string>

#include "backend/hud/hud_stats_source.h"
#include "backend/hud/hud_text_item.h"

namespace vexa::hud {

// The items that show the device's statistic counters. Each reads the
// counters once per update; those refreshed every half second build their
// texts only then.

// "submissions": queue submissions and syncs per frame, maxima of the
// interval.
class HudSubmissionStatsItem : public HudTextItem {
public:
  HudSubmissionStatsItem(Rc<HudStatsSource> source, int64_t time) : m_source(std::move(source)), m_lastUpdate(time) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  Rc<HudStatsSource> m_source;
  uint64_t m_prevSubmissions = 0;
  uint64_t m_prevSyncs = 0;
  uint64_t m_prevSyncMicros = 0;
  uint64_t m_maxSubmissions = 0;
  uint64_t m_maxSyncs = 0;
  uint64_t m_maxSyncMicros = 0;
  std::string m_submissionsText;
  std::string m_syncsText;
  int64_t m_lastUpdate;
};

// "drawcalls": draws, dispatches, render passes and barriers of one frame.
class HudDrawCallStatsItem : public HudTextItem {
public:
  HudDrawCallStatsItem(Rc<HudStatsSource> source, int64_t time) : m_source(std::move(source)), m_lastUpdate(time) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  Rc<HudStatsSource> m_source;
  VexaStatCounterSet m_prevCounters;
  uint64_t m_drawCalls = 0;
  // Draw calls plus the draws folded into multi-draws.
  uint64_t m_draws = 0;
  uint64_t m_dispatchCalls = 0;
  uint64_t m_renderPasses = 0;
  uint64_t m_barriers = 0;
  int64_t m_lastUpdate;
};

// "pipelines": graphics pipelines, shader libraries and compute shaders.
class HudPipelineStatsItem : public HudTextItem {
public:
  explicit HudPipelineStatsItem(Rc<HudStatsSource> source) : m_source(std::move(source)) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  Rc<HudStatsSource> m_source;
  uint64_t m_graphicsPipelines = 0;
  uint64_t m_graphicsLibraries = 0;
  uint64_t m_computeShaders = 0;
};

// "descriptors": pools and sets, heaps, usage and the copy worker's load.
class HudDescriptorStatsItem : public HudTextItem {
public:
  // The first update refreshes at once.
  explicit HudDescriptorStatsItem(Rc<HudStatsSource> source) : m_source(std::move(source)) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  Rc<HudStatsSource> m_source;
  uint64_t m_poolCount = 0;
  uint64_t m_prevSets = 0;
  uint64_t m_shownSets = 0;
  uint64_t m_maxSets = 0;
  uint64_t m_heapCount = 0;
  uint64_t m_heapBytes = 0;
  uint64_t m_shownUsage = 0;
  uint64_t m_maxUsage = 0;
  uint64_t m_prevUsage = 0;
  uint64_t m_prevCopyMicros = 0;
  uint32_t m_copyPercent = 0;
  int64_t m_lastUpdate = 0;
};

// "cs": command-stream chunks per frame, syncs and load.
class HudCsThreadItem : public HudTextItem {
public:
  HudCsThreadItem(Rc<HudStatsSource> source, int64_t time) : m_source(std::move(source)), m_lastUpdate(time) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  Rc<HudStatsSource> m_source;
  uint64_t m_prevSyncs = 0;
  uint64_t m_prevSyncMicros = 0;
  uint64_t m_prevChunks = 0;
  uint64_t m_prevIdleMicros = 0;
  uint64_t m_maxSyncs = 0;
  uint64_t m_maxSyncMicros = 0;
  uint64_t m_frameCount = 0;
  std::string m_syncsText;
  std::string m_chunksText;
  std::string m_loadText;
  int64_t m_lastUpdate;
};

// "gpuload": the share of the interval the GPU was busy.
class HudGpuLoadItem : public HudTextItem {
public:
  HudGpuLoadItem(Rc<HudStatsSource> source, int64_t time) : m_source(std::move(source)), m_lastUpdate(time) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  Rc<HudStatsSource> m_source;
  uint64_t m_prevIdleMicros = 0;
  uint64_t m_idleIncrease = 0;
  std::string m_text;
  int64_t m_lastUpdate;
};

// "compiler": a line near the bottom while pipelines compile, kept at
// least about 1.5 s.
class HudCompilerActivityItem : public HudTextItem {
public:
  HudCompilerActivityItem(Rc<HudStatsSource> source, int64_t time)
      : m_source(std::move(source)), m_timeShown(time), m_timeLastIdle(time) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  uint32_t percentage() const;

  Rc<HudStatsSource> m_source;
  bool m_shown = false;
  bool m_showPercentage = false;
  uint64_t m_tasksDone = 0;
  uint64_t m_tasksSubmitted = 0;
  uint64_t m_taskBase = 0;
  int64_t m_timeShown;
  int64_t m_timeLastIdle;
};

}  // namespace vexa::hud
