// The Glide draw path against a plain Vulkan program drawing the same
// triangles on the same driver, measured on the calling thread, medians of
// five runs:
//   - ns per grDrawTriangle with unchanged state (raw: copy the vertices
//     into a mapped buffer, one vkCmdDraw), while "vexa-cs" waits, and
//     again while it and the driver run beside the calls;
//   - the same with one state change per triangle (alternating blend
//     functions; raw: alternating between two pipelines);
//   - frames/s of a frame of a clear and 10,000 triangles presented to a
//     640x480 window (Glide: grBufferClear, the draws, grBufferSwap(0);
//     raw: one submit and one present per frame, both without vsync);
//   - ns per triangle through the exported grDrawTriangle of each Glide 2.x
//     library given (default: glide2x.dll beside the program), as a game
//     calls it, "vexa-cs" running beside; the libraries' runs alternate, so
//     that two builds (copies under names of their own) meet the same
//     machine.
// Run by hand on a screen of its own, validation off:
//   VK_INSTANCE_LAYERS= tools/screen-test 640x480 build/win64/tests/glide/glide_draw_benchmark.exe [LIBRARY...]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "context_draw_colour_frag.h"
#include "context_draw_colour_vert.h"
#include "glide/glide_device.h"
#include "glide/glide_probe_library.h"
#include "glide/glide_swap_chain.h"
#include "glide_draw_targets.h"
#include "support/benchmark_timer.h"
#include "raw_vulkan_window.h"
#include "support/win32_test_window.h"

namespace {

using namespace vexa;

constexpr uint32_t kTriangles = 10000;
constexpr int kRuns = 5;
constexpr int kFrames = 20;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

struct Figures {
  double unchangedNs;
  double changingNs;
  // Glide only: the same while "vexa-cs" and the driver run beside the calls.
  double unchangedRunningNs;
  double changingRunningNs;
  double framesPerSecond;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Frames per second of frame(), timed until finish() says the last one
// was shown: the median of runs of kFrames frames.
template <typename Frame, typename Finish>
double FramesPerSecond(Frame&& frame, Finish&& finish) {
  frame();
  finish();
  std::vector<double> perSecond;
  for (int run = 0; run < kRuns; run++) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; i++)
      frame();
    finish();
    perSecond.push_back(kFrames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return Median(perSecond);
}

// Triangles spread over the screen, in Glide window coordinates.
std::vector<test::Glide2xVertex> GlideTriangles() {
  std::vector<test::Glide2xVertex> vertices;
  for (uint32_t i = 0; i < kTriangles; i++) {
    const float x = float(i % 60) * 10.0f + 10.0f;
    const float y = float(i / 60 % 44) * 10.0f + 10.0f;
    vertices.push_back(test::glideVertex(x, y, 255, 0, 0));
    vertices.push_back(test::glideVertex(x + 20.0f, y, 0, 255, 0));
    vertices.push_back(test::glideVertex(x + 10.0f, y + 20.0f, 0, 0, 255));
  }
  return vertices;
}

Figures MeasureGlide() {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  test::enterGlide2xLayout(device.StateMachine());
  if (device.WindowOpen(window.handle(), 7, 0, 0, 0, 2, 1) != 1) {
    std::fprintf(stderr, "no window output\n");
    return {};
  }
  const std::vector<test::Glide2xVertex> v = GlideTriangles();
  const auto settle = [&] {
    device.ExecuteFlush();
    device.SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
    device.Device()->waitForIdle();
  };
  const auto drawAll = [&](bool changeState) {
    for (uint32_t i = 0; i < kTriangles; i++) {
      if (changeState)
        device.StateMachine().SetBlendFunction(i & 1 ? 1 : 4, i & 1 ? 5 : 0, 4, 0);
      device.DrawTriangle(&v[3 * i], &v[3 * i + 1], &v[3 * i + 2]);
    }
  };

  // Only the calls are timed: between runs "vexa-cs" and the GPU catch up.
  // Held, "vexa-cs" waits while the calls are timed, as the plain program's
  // commands wait for their submission: then neither it nor the driver's
  // threads drawing earlier triangles share the processor with the calls.
  std::atomic<bool> release = false;
  const auto timeCalls = [&](bool changeState, bool held) {
    std::vector<double> ns;
    for (int run = 0; run < kRuns; run++) {
      settle();
      release = false;
      if (held) {
        device.Record([&release](VexaContext*) {
          while (!release.load())
            Sleep(1);
        });
        device.EmitCurrentChunk();
      }
      ns.push_back(test::bestNanosecondsPerOperation(kTriangles, 1, [&] { drawAll(changeState); }));
      release = true;
    }
    return Median(ns);
  };
  Figures figures = {};
  // The chunk pool grows to what a held run of either kind takes.
  timeCalls(false, true);
  timeCalls(true, true);
  figures.unchangedNs = timeCalls(false, true);
  figures.changingNs = timeCalls(true, true);
  figures.unchangedRunningNs = timeCalls(false, false);
  figures.changingRunningNs = timeCalls(true, false);
  settle();
  device.StateMachine().SetBlendFunction(4, 0, 4, 0);
  GlideSwapChain& swapChain = *device.SwapChain();
  figures.framesPerSecond = FramesPerSecond([&] {
    device.BufferClear(0x00204080, 0, 0);
    drawAll(false);
    device.BufferSwap(0);
  }, [&] { swapChain.FrameSignal()->wait(swapChain.FrameId()); });
  return figures;
}

// The plain program: two pipelines differing in blending and a mapped
// vertex buffer, drawing straight into its own window's swap chain.
class RawTriangles {
public:
  RawTriangles(const Rc<VexaDevice>& device, HWND window) : m_window(device, window, {kWidth, kHeight}) {
    const VexaDeviceFunctions& vk = m_window.vk();
    VexaBufferCreateInfo bufferInfo;
    bufferInfo.size = VkDeviceSize(kTriangles) * 3 * sizeof(Vertex);
    bufferInfo.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    bufferInfo.stages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
    bufferInfo.access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    m_vertices = device->createBuffer(bufferInfo,
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!m_window.Ready())
      return;
    auto layoutInfo = test::vkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    vk.vkCreatePipelineLayout(vk.device(), &layoutInfo, nullptr, &m_layout);
    m_pipelines[0] = CreatePipeline(false);
    m_pipelines[1] = CreatePipeline(true);
  }

  ~RawTriangles() {
    const VexaDeviceFunctions& vk = m_window.vk();
    vk.vkDeviceWaitIdle(vk.device());
    vk.vkDestroyPipelineLayout(vk.device(), m_layout, nullptr);
  }

  bool Ready() const { return m_window.Ready(); }

  Figures Measure() {
    std::vector<Vertex> source;
    for (const test::Glide2xVertex& g : GlideTriangles())
      source.push_back({g.x / (kWidth / 2.0f) - 1.0f, g.y / (kHeight / 2.0f) - 1.0f,
                        {g.r / 255.0f, g.g / 255.0f, g.b / 255.0f, 1.0f}});
    auto* mapped = static_cast<Vertex*>(m_vertices->mapAddress());
    const VexaDeviceFunctions& vk = m_window.vk();
    const VkCommandBuffer cmd = m_window.cmd();

    const auto drawAll = [&](bool changeState) {
      for (uint32_t i = 0; i < kTriangles; i++) {
        std::memcpy(mapped + 3 * i, &source[3 * i], 3 * sizeof(Vertex));
        if (changeState)
          vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelines[i & 1]);
        vk.vkCmdDraw(cmd, 3, 1, 3 * i, 0);
      }
    };
    const auto frame = [&](bool changeState, bool timeRecordingOnly) {
      m_window.Begin();
      vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelines[0]);
      const VkDeviceSize offset = m_vertices->bufferOffset();
      const VkBuffer buffer = m_vertices->handle();
      vk.vkCmdBindVertexBuffers(cmd, 0, 1, &buffer, &offset);
      double ns = 0.0;
      if (timeRecordingOnly)
        ns = test::bestNanosecondsPerOperation(kTriangles, 1, [&] { drawAll(changeState); });
      else
        drawAll(changeState);
      m_window.SubmitAndPresent();
      return ns;
    };
    frame(false, false);
    std::vector<double> unchanged;
    std::vector<double> changing;
    for (int run = 0; run < kRuns; run++) {
      unchanged.push_back(frame(false, true));
      changing.push_back(frame(true, true));
    }
    Figures figures = {};
    figures.unchangedNs = Median(unchanged);
    figures.changingNs = Median(changing);
    figures.framesPerSecond = FramesPerSecond([&] { frame(false, false); }, [] {});
    return figures;
  }

private:
  struct Vertex {
    float x, y;
    float rgba[4];
  };

  VkPipeline CreatePipeline(bool blend) {
    const VkVertexInputBindingDescription bindings[1] = {{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX}};
    const VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                             {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
    test::RawPipelineDesc desc(context_draw_colour_vert, context_draw_colour_frag, bindings, attributes, m_layout);
    desc.blend.blendEnable = blend;
    desc.blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    desc.blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    desc.blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    return m_window.CreatePipeline(desc);
  }

  test::RawVulkanWindow m_window;
  Rc<VexaBuffer> m_vertices;
  VkPipelineLayout m_layout = VK_NULL_HANDLE;
  VkPipeline m_pipelines[2] = {};
};

Figures MeasureRaw() {
  test::RawProgramHost host({kWidth, kHeight});
  RawTriangles raw(host.device, host.window.handle());
  if (!raw.Ready()) {
    std::fprintf(stderr, "no swap chain for the plain program\n");
    return {};
  }
  return raw.Measure();
}

// A Glide 2.x library loaded as a game loads it, its output open on a
// window of its own.
class ExportedTriangles {
public:
  explicit ExportedTriangles(const std::string& path) : m_glide(LoadLibraryA(path.c_str()), path) {
    if (!m_glide.Loaded())
      return;
    m_drawTriangle = m_glide.Entry<TriangleFn>("grDrawTriangle");
    m_glide.Entry<test::GlideVoidFn>("grGlideInit")();
    m_open = m_glide.Open(m_window.handle());
  }

  bool Ready() const { return m_drawTriangle && m_open; }

  // One run of every triangle, then the frame shown and the device idle.
  double NanosecondsPerTriangle(const std::vector<test::Glide2xVertex>& v) {
    const double ns = test::bestNanosecondsPerOperation(kTriangles, 1, [&] {
      for (uint32_t i = 0; i < kTriangles; i++)
        m_drawTriangle(&v[3 * i], &v[3 * i + 1], &v[3 * i + 2]);
    });
    m_glide.Entry<void __stdcall(int32_t)>("grBufferSwap")(0);
    m_glide.Entry<test::GlideVoidFn>("grSstIdle")();
    return ns;
  }

private:
  using TriangleFn = void __stdcall(const void*, const void*, const void*);

  test::TestWindow m_window;
  test::GlideProbeLibrary m_glide;
  TriangleFn* m_drawTriangle = nullptr;
  bool m_open = false;
};

struct ExportFigures {
  double medianNs = -1.0;
  double bestNs = -1.0;
};

// Medians and bests of the libraries' alternating runs; negative for a
// library that did not load or open its output.
std::vector<ExportFigures> MeasureExports(const std::vector<std::string>& paths) {
  constexpr int kExportRuns = 101;
  const std::vector<test::Glide2xVertex> v = GlideTriangles();
  std::vector<std::unique_ptr<ExportedTriangles>> libraries;
  for (const std::string& path : paths)
    libraries.push_back(std::make_unique<ExportedTriangles>(path));
  std::vector<std::vector<double>> ns(paths.size());
  for (int run = -1; run < kExportRuns; run++) {
    for (size_t i = 0; i < libraries.size(); i++) {
      if (!libraries[i]->Ready())
        continue;
      // The first run of each only warms it up.
      const double perTriangle = libraries[i]->NanosecondsPerTriangle(v);
      if (run >= 0)
        ns[i].push_back(perTriangle);
    }
  }
  std::vector<ExportFigures> figures(libraries.size());
  for (size_t i = 0; i < libraries.size(); i++) {
    if (libraries[i]->Ready())
      figures[i] = {Median(ns[i]), *std::min_element(ns[i].begin(), ns[i].end())};
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const Figures glide = MeasureGlide();
  const Figures raw = MeasureRaw();
  std::printf("%u triangles, median of %d runs; runs of %d frames of %ux%u presented\n", kTriangles, kRuns, kFrames, kWidth,
              kHeight);
  std::printf("                                  Glide        raw    Glide/raw\n");
  std::printf("ns per triangle, unchanged state  %8.1f  %8.1f  %8.2f\n", glide.unchangedNs, raw.unchangedNs,
              glide.unchangedNs / raw.unchangedNs);
  std::printf("ns per triangle, state change     %8.1f  %8.1f  %8.2f\n", glide.changingNs, raw.changingNs,
              glide.changingNs / raw.changingNs);
  std::printf("the same with \"vexa-cs\" and the driver running beside the calls:\n");
  std::printf("ns per triangle, unchanged state  %8.1f  %8.1f  %8.2f\n", glide.unchangedRunningNs, raw.unchangedNs,
              glide.unchangedRunningNs / raw.unchangedNs);
  std::printf("ns per triangle, state change     %8.1f  %8.1f  %8.2f\n", glide.changingRunningNs, raw.changingNs,
              glide.changingRunningNs / raw.changingNs);
  std::printf("frames/s, 10,000 triangles        %8.1f  %8.1f  %8.2f\n", glide.framesPerSecond,
              raw.framesPerSecond, glide.framesPerSecond / raw.framesPerSecond);
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty())
    paths.push_back("glide2x.dll");
  const std::vector<ExportFigures> exported = MeasureExports(paths);
  bool exportsMeasured = true;
  std::printf("ns per triangle through the exported grDrawTriangle, unchanged state, runs alternating:\n");
  std::printf("  %-40s %8s %8s\n", "library", "median", "best");
  for (size_t i = 0; i < paths.size(); i++) {
    std::printf("  %-40s %8.1f %8.1f\n", paths[i].c_str(), exported[i].medianNs, exported[i].bestNs);
    exportsMeasured &= exported[i].medianNs > 0.0;
  }
  return glide.framesPerSecond > 0.0 && raw.framesPerSecond > 0.0 && exportsMeasured ? 0 : 1;
}
