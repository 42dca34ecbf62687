// What a player meets when a game uses blend states the process has not
// drawn before: frame times of a Glide program presenting 200 small
// triangles a frame to a 640x480 window, once with one blend state for
// every frame and once with a blend state new to the device in each of 48
// frames. A frame is timed from its first call until it was shown. Each run
// opens a device of its own; the figures are the medians over 5 runs of
// each run's median, 90th percentile and worst frame.
// Run by hand on a screen of its own, validation and the driver's shader
// cache off (Mesa reads its variable on the Unix side, so it is set there):
//   MESA_SHADER_CACHE_DISABLE=true VK_INSTANCE_LAYERS= tools/screen-test 640x480
//     build/win64/tests/glide/glide_stutter_benchmark.exe

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "backend/pipelines/pipeline_manager.h"
#include "glide/glide_device.h"
#include "glide/glide_swap_chain.h"
#include "glide_draw_targets.h"
#include "support/win32_test_window.h"

namespace {

using namespace vexa;

constexpr uint32_t kTriangles = 200;
constexpr int kRuns = 5;
constexpr int kFrames = 48;
constexpr int kWarmUpFrames = 8;

struct Figures {
  double median;
  double p90;
  double worst;
  int over50;
  // States first drawn through a linked pipeline: each queues its complete
  // compile on a worker.
  uint64_t linked;
  // Median ms from the frame's first call until "vexa-cs" had recorded its
  // draws, pipeline creation included; the rest is the driver's execution.
  double recorded;
};

// The state every frame of the one-state program draws with, and what the
// warm-up frames of both programs draw with.
constexpr std::array<FxI32, 4> kSteadyBlend = {4, 0, 4, 0};

// Blend functions (source, destination, alpha source, alpha destination)
// of frame `frame` of run `run`: none equals another or the steady one.
std::array<FxI32, 4> NewBlend(int run, int frame) {
  // Index 4 would be the steady state.
  const int index = run * kFrames + frame + 5;
  return {index % 8, index / 8 % 8, 4 - index / 64 % 2 * 3, index / 128 % 2 * 5};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Figures Summarise(std::vector<double> ms, const std::vector<double>& recorded) {
  std::sort(ms.begin(), ms.end());
  Figures figures = {};
  figures.recorded = Median(recorded);
  figures.median = ms[ms.size() / 2];
  figures.p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  figures.worst = ms.back();
  figures.over50 = int(std::count_if(ms.begin(), ms.end(), [](double value) { return value > 50.0; }));
  return figures;
}

// One run: the frames of the one-state program, then the frames of the
// program that changes state, on one fresh device.
std::array<Figures, 2> MeasureRun(int run) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  test::enterGlide2xLayout(device.StateMachine());
  if (device.WindowOpen(window.handle(), 7, 0, 0, 0, 2, 1) != 1) {
    std::fprintf(stderr, "no window output\n");
    return {};
  }
  GlideSwapChain& swapChain = *device.SwapChain();
  std::vector<test::Glide2xVertex> vertices;
  for (uint32_t i = 0; i < kTriangles; i++) {
    const float x = float(i % 20) * 30.0f + 10.0f;
    const float y = float(i / 20) * 40.0f + 10.0f;
    vertices.push_back(test::glideVertex(x, y, 255, 0, 0));
    vertices.push_back(test::glideVertex(x + 20.0f, y, 0, 255, 0));
    vertices.push_back(test::glideVertex(x + 10.0f, y + 20.0f, 0, 0, 255));
  }
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  std::vector<double> recorded;
  const auto frame = [&](const std::array<FxI32, 4>& blend) {
    const Clock::time_point start = Clock::now();
    device.StateMachine().SetBlendFunction(blend[0], blend[1], blend[2], blend[3]);
    device.BufferClear(0x00204080, 0, 0);
    for (uint32_t i = 0; i < kTriangles; i++)
      device.DrawTriangle(&vertices[3 * i], &vertices[3 * i + 1], &vertices[3 * i + 2]);
    Clock::time_point drawsRecorded;
    device.Record([&drawsRecorded](VexaContext*) { drawsRecorded = Clock::now(); });
    device.BufferSwap(0);
    swapChain.FrameSignal()->wait(swapChain.FrameId());
    recorded.push_back(ms(start, drawsRecorded));
    return ms(start, Clock::now());
  };

  for (int i = 0; i < kWarmUpFrames; i++)
    frame(kSteadyBlend);
  std::vector<double> steady;
  std::vector<double> changing;
  recorded.clear();
  for (int i = 0; i < kFrames; i++)
    steady.push_back(frame(kSteadyBlend));
  const std::vector<double> steadyRecorded = std::exchange(recorded, {});
  const std::atomic<uint64_t>& queued = device.Device()->objects().pipelineManager.getWorkers().tasksTotal;
  const uint64_t queuedBefore = queued.load();
  for (int i = 0; i < kFrames; i++)
    changing.push_back(frame(NewBlend(run, i)));
  std::array<Figures, 2> figures = {Summarise(steady, steadyRecorded), Summarise(changing, recorded)};
  figures[1].linked = queued.load() - queuedBefore;
  return figures;
}

double MedianOf(const std::vector<std::array<Figures, 2>>& runs, int program, double Figures::*field) {
  std::vector<double> values;
  for (const auto& run : runs)
    values.push_back(run[program].*field);
  return Median(values);
}

}  // namespace

int main() {
  std::vector<std::array<Figures, 2>> runs;
  for (int run = 0; run < kRuns; run++) {
    runs.push_back(MeasureRun(run));
    if (runs.back()[0].median == 0.0)
      return 1;
    const std::array<Figures, 2>& last = runs.back();
    std::printf("run %d: one state median %.2f ms; new states median %.2f, p90 %.2f, worst %.2f ms, %d over 50 ms, "
                "%llu of %d linked, draws recorded after %.2f ms (one state %.2f)\n",
                run, last[0].median, last[1].median, last[1].p90, last[1].worst, last[1].over50,
                static_cast<unsigned long long>(last[1].linked), kFrames, last[1].recorded, last[0].recorded);
  }
  const char* names[2] = {"one state", "new state every frame"};
  std::printf("frame ms over %d frames of %u triangles, median of %d runs:\n", kFrames, kTriangles, kRuns);
  for (int program = 0; program < 2; program++) {
    std::printf("  %-22s median %7.2f  p90 %7.2f  worst %7.2f  draws recorded after %7.2f\n", names[program],
                MedianOf(runs, program, &Figures::median), MedianOf(runs, program, &Figures::p90),
                MedianOf(runs, program, &Figures::worst), MedianOf(runs, program, &Figures::recorded));
  }
  return 0;
}
