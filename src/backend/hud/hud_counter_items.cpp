/*
 * Turns the device's running counters into overlay rows. The update methods take a snapshot and
 * subtract earlier values where a rate or per-frame figure is wanted, and drawTexts shows only
 * what update stored. Many figures change about twice a second so that they stay readable, while
 * the per-frame baselines move on every update. Times arrive in nanoseconds, but the load figures
 * work in microseconds to match their counters.
 */
#include "backend/hud/hud_counter_items.h"

#include <algorithm>

#include "backend/hud/hud_number_format.h"

namespace vexa::hud {

namespace {

using C = VexaStatCounter;

// The limit is compared with a strict greater-than, so a refresh is due from exactly 500 ms on.
constexpr int64_t RefreshNs = 499'999'999;
// The same limit for items that first divide the elapsed time by 1000.
constexpr int64_t RefreshUs = 499'999;

std::string percentText(uint64_t value) {
  return std::to_string(value) + "%";
}

// The busy share of elapsed microseconds, 0 when idle time covers it all.
uint64_t loadPercent(uint64_t elapsed, uint64_t idle) {
  // The comparison prevents both an unsigned wrap and a division by zero. With 500000 elapsed and
  // 125000 idle the result is 75.
  return idle < elapsed ? (elapsed - idle) * 100 / elapsed : 0;
}

// Column rows: the label at x, the value at x + offset.
void drawRow(HudTextQueue& text, HudPos position, int32_t row, const char* label, uint32_t color, int32_t offset,
             const std::string& value) {
  text.drawText(HudRowTextSize, position.x, row, color, label);
  text.drawText(HudRowTextSize, position.x + offset, row, HudWhite, value);
}

}  // namespace

// Keeps the largest per-frame increase of each counter since the last refresh, so a single bad
// frame stays visible. Increases of 2, 9 and 3 submissions show as 9.
void HudSubmissionStatsItem::update(int64_t time) {
  const VexaStatCounterSet counters = m_source->getStatCounters();
  const uint64_t submissions = counters.get(C::QueueSubmissions);
  const uint64_t syncs = counters.get(C::GpuSyncCount);
  const uint64_t syncMicros = counters.get(C::GpuSyncMicroseconds);
  m_maxSubmissions = std::max(m_maxSubmissions, submissions - m_prevSubmissions);
  m_maxSyncs = std::max(m_maxSyncs, syncs - m_prevSyncs);
  m_maxSyncMicros = std::max(m_maxSyncMicros, syncMicros - m_prevSyncMicros);
  // The baselines move every frame, before the early return; otherwise the next difference would
  // cover several frames.
  m_prevSubmissions = submissions;
  m_prevSyncs = syncs;
  m_prevSyncMicros = syncMicros;

  if (time - m_lastUpdate <= RefreshNs)
    return;
  m_submissionsText = std::to_string(m_maxSubmissions);
  m_syncsText = formatSyncs(m_maxSyncs, m_maxSyncMicros);
  // The peaks start over only once they have been turned into text.
  m_maxSubmissions = m_maxSyncs = m_maxSyncMicros = 0;
  m_lastUpdate = time;
}

HudPos HudSubmissionStatsItem::drawTexts(HudTextQueue& text, HudPos position) {
  constexpr uint32_t Color = 0xFF4080FFu;
  drawRow(text, position, position.y + 16, "Queue submissions:", Color, 228, m_submissionsText);
  drawRow(text, position, position.y + 36, "Queue syncs:", Color, 228, m_syncsText);
  return {position.x, position.y + 44};
}

// Shows the figures of the one frame in which the refresh falls, neither an average nor a peak
// over the window.
void HudDrawCallStatsItem::update(int64_t time) {
  const VexaStatCounterSet counters = m_source->getStatCounters();
  const VexaStatCounterSet frame = VexaStatCounterSet::diff(counters, m_prevCounters);
  if (time - m_lastUpdate > RefreshNs) {
    m_drawCalls = frame.get(C::DrawCalls);
    // Merged draws are counted apart from the calls, so the sum is the number of draws before
    // merging.
    m_draws = frame.get(C::DrawCalls) + frame.get(C::MergedDraws);
    m_dispatchCalls = frame.get(C::DispatchCalls);
    m_renderPasses = frame.get(C::RenderPasses);
    m_barriers = frame.get(C::PipelineBarriers);
    m_lastUpdate = time;
  }
  // Stored on every update, also without a refresh, so that the difference spans one frame.
  m_prevCounters = counters;
}

HudPos HudDrawCallStatsItem::drawTexts(HudTextQueue& text, HudPos position) {
  constexpr uint32_t Color = 0xFFFF8040u;
  std::string draws = std::to_string(m_drawCalls);
  // The second number appears only when draws were merged: 100 calls and 20 merged draws read "100
  // (120)".
  if (m_drawCalls < m_draws)
    draws += " (" + std::to_string(m_draws) + ")";
  drawRow(text, position, position.y + 16, "Draw calls:", Color, 192, draws);
  drawRow(text, position, position.y + 36, "Dispatch calls:", Color, 192, std::to_string(m_dispatchCalls));
  drawRow(text, position, position.y + 56, "Render passes:", Color, 192, std::to_string(m_renderPasses));
  drawRow(text, position, position.y + 76, "Barriers:", Color, 192, std::to_string(m_barriers));
  return {position.x, position.y + 84};
}

// These are running totals, so no baseline or refresh interval is needed.
void HudPipelineStatsItem::update(int64_t) {
  const VexaStatCounterSet counters = m_source->getStatCounters();
  m_graphicsPipelines = counters.get(C::GraphicsPipelines);
  m_graphicsLibraries = counters.get(C::GraphicsLibraries);
  m_computeShaders = counters.get(C::ComputePipelines);
}

HudPos HudPipelineStatsItem::drawTexts(HudTextQueue& text, HudPos position) {
  constexpr uint32_t Color = 0xFFFF40FFu;
  int32_t row = position.y + 16;
  drawRow(text, position, row, "Graphics pipelines:", Color, 240, std::to_string(m_graphicsPipelines));
  // Without libraries the row is left out and the compute row moves up, which is why the returned
  // height follows row.
  if (m_graphicsLibraries) {
    row += 20;
    drawRow(text, position, row, "Graphics shaders:", Color, 240, std::to_string(m_graphicsLibraries));
  }
  row += 20;
  drawRow(text, position, row, "Compute shaders:", Color, 240, std::to_string(m_computeShaders));
  return {position.x, row + 8};
}

// Mixes current totals, per-frame peaks of sets and heap usage, and a copy time averaged over the
// refresh window.
void HudDescriptorStatsItem::update(int64_t time) {
  const uint64_t elapsed = uint64_t(time - m_lastUpdate) / 1000;
  const VexaStatCounterSet counters = m_source->getStatCounters();
  m_poolCount = counters.get(C::DescriptorPools);
  m_heapCount = counters.get(C::DescriptorHeaps);
  m_heapBytes = counters.get(C::DescriptorHeapBytes);
  const uint64_t sets = counters.get(C::DescriptorSets);
  const uint64_t usage = counters.get(C::DescriptorHeapBytesUsed);

  // Publishes the peaks before this frame's increase is added, so that increase counts towards the
  // next window.
  if (elapsed > RefreshUs) {
    const uint64_t copyMicros = counters.get(C::DescriptorCopyMicroseconds);
    // Copy time as a share of the window: 25000 of 500000 microseconds give 5 percent. Its
    // baseline moves only here, unlike those of the peaks.
    m_copyPercent = uint32_t(double(copyMicros - m_prevCopyMicros) * 100.0 / double(elapsed));
    m_prevCopyMicros = copyMicros;
    m_shownSets = m_maxSets;
    m_shownUsage = m_maxUsage;
    m_lastUpdate = time;
    m_maxSets = 0;
    m_maxUsage = 0;
  }
  m_maxSets = std::max(m_maxSets, sets - m_prevSets);
  m_maxUsage = std::max(m_maxUsage, usage - m_prevUsage);
  m_prevSets = sets;
  m_prevUsage = usage;
}

HudPos HudDescriptorStatsItem::drawTexts(HudTextQueue& text, HudPos position) {
  constexpr uint32_t Color = 0xFF8040FFu;
  int32_t row = position.y;
  // Each section is drawn only when its counter is nonzero, and row carries the last baseline
  // used. Both sections together return y + 100, and neither returns y + 8.
  if (m_poolCount) {
    drawRow(text, position, row + 16, "Descriptor pools:", Color, 216, std::to_string(m_poolCount));
    drawRow(text, position, row + 36, "Descriptor sets:", Color, 216, std::to_string(m_shownSets));
    row += 36;
  }
  if (m_heapBytes) {
    drawRow(text, position, row + 16, "Descriptor heaps:", Color, 216,
            std::to_string(m_heapCount) + " (" + std::to_string(m_heapBytes >> 20) + " MB)");
    drawRow(text, position, row + 36, "Descriptor usage:", Color, 216, std::to_string(m_shownUsage >> 10) + " kB");
    drawRow(text, position, row + 56, "Copy worker:", Color, 216, percentText(m_copyPercent));
    row += 56;
  }
  return {position.x, row + 8};
}

// Combines per-frame sync peaks with the average chunk count and the load over the whole refresh
// window.
void HudCsThreadItem::update(int64_t time) {
  const uint64_t elapsed = uint64_t(time - m_lastUpdate) / 1000;
  const VexaStatCounterSet counters = m_source->getStatCounters();
  const uint64_t syncs = counters.get(C::CsSyncCount);
  const uint64_t syncMicros = counters.get(C::CsSyncMicroseconds);
  m_maxSyncs = std::max(m_maxSyncs, syncs - m_prevSyncs);
  m_maxSyncMicros = std::max(m_maxSyncMicros, syncMicros - m_prevSyncMicros);
  m_prevSyncs = syncs;
  m_prevSyncMicros = syncMicros;
  // Counted before the refresh check, so the division below has at least one frame.
  m_frameCount++;

  if (elapsed <= RefreshUs)
    return;
  const uint64_t chunks = counters.get(C::CsChunks);
  const uint64_t idle = counters.get(C::CsIdleMicroseconds);
  // An integer average: 900 chunks over 40 frames show as 22.
  m_chunksText = std::to_string((chunks - m_prevChunks) / m_frameCount);
  m_syncsText = formatSyncs(m_maxSyncs, m_maxSyncMicros);
  m_loadText = percentText(loadPercent(elapsed, idle - m_prevIdleMicros));
  // The chunk and idle baselines move only at a refresh, because both figures cover the full
  // window.
  m_prevChunks = chunks;
  m_prevIdleMicros = idle;
  m_frameCount = 0;
  m_maxSyncs = m_maxSyncMicros = 0;
  m_lastUpdate = time;
}

HudPos HudCsThreadItem::drawTexts(HudTextQueue& text, HudPos position) {
  constexpr uint32_t Color = 0xFF40FF40u;
  drawRow(text, position, position.y + 16, "CS chunks:", Color, 132, m_chunksText);
  drawRow(text, position, position.y + 36, "CS syncs:", Color, 132, m_syncsText);
  drawRow(text, position, position.y + 56, "CS load:", Color, 132, m_loadText);
  return {position.x, position.y + 64};
}

// Reads the counters only when a refresh is due, so the idle increase and the elapsed time cover
// the same span.
void HudGpuLoadItem::update(int64_t time) {
  const uint64_t elapsed = uint64_t(time - m_lastUpdate) / 1000;
  if (elapsed <= RefreshUs)
    return;
  const uint64_t idle = m_source->getStatCounters().get(C::GpuIdleMicroseconds);
  m_idleIncrease = idle - m_prevIdleMicros;
  m_prevIdleMicros = idle;
  m_text = percentText(loadPercent(elapsed, m_idleIncrease));
  m_lastUpdate = time;
}

HudPos HudGpuLoadItem::drawTexts(HudTextQueue& text, HudPos position) {
  drawRow(text, position, position.y + 16, "GPU:", 0xFF408040u, 60, m_text);
  return {position.x, position.y + 24};
}

// Shows the line as soon as jobs are pending and adds a percentage only when the work drags on.
// Both timestamps must be kept up to date while nothing is shown, since the later checks measure
// from them.
void HudCompilerActivityItem::update(int64_t time) {
  const VexaStatCounterSet counters = m_source->getStatCounters();
  m_tasksDone = counters.get(C::CompileJobsDone);
  m_tasksSubmitted = counters.get(C::CompileJobsQueued);
  const bool busy = m_tasksDone < m_tasksSubmitted;

  // Holds still while jobs are pending, so time minus this value is how long the current busy
  // stretch has lasted.
  if (!busy)
    m_timeLastIdle = time;

  if (!m_shown) {
    // Renewed on every hidden update, so it ends up holding the time at which the line appeared.
    m_timeShown = time;
    m_showPercentage = false;
    m_shown = busy;
  } else if (!busy) {
    // Finished jobs leave the count, so the percentage of a later batch starts from zero. The line
    // itself stays until just over 1.5 seconds after it appeared, which keeps short bursts from
    // flickering.
    m_taskBase = m_tasksSubmitted;
    m_shown = time - m_timeShown <= 1'500'999'999;
  } else if (!m_showPercentage && time - m_timeLastIdle > 299'999'999 && m_tasksSubmitted != m_taskBase) {
    // Decided only after 300 ms of unbroken work, and only below 50 percent, so a nearly finished
    // batch gets no number. Once set, it stays until the line has been hidden.
    m_showPercentage = percentage() < 50;
  }
}

uint32_t HudCompilerActivityItem::percentage() const {
  // With base 40, 60 submitted and 45 done, 5 of 20 jobs give 25 percent. An empty batch counts as
  // complete and avoids dividing by zero.
  const uint32_t total = uint32_t(m_tasksSubmitted - m_taskBase);
  return total ? uint32_t(m_tasksDone - m_taskBase) * 100 / total : 100;
}

HudPos HudCompilerActivityItem::drawTexts(HudTextQueue& text, HudPos position) {
  if (m_shown) {
    std::string line = "Compiling shaders...";
    if (m_showPercentage)
      line += " (" + std::to_string(percentage()) + "%)";
    text.drawText(HudRowTextSize, position.x, -20, HudWhite, line);
  }
  // The line has a fixed row of its own, so the position goes back unchanged and the items below
  // do not shift.
  return position;
}

}  // namespace vexa::hud
