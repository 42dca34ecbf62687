// Memory over a long run: a windowed Glide 2.x program drawing frames of
// one shape (see glide_soak_shapes.h; by default a grid of textured, fogged
// quads in two passes and a panel written through the frame buffer), or
// with --control a plain Vulkan program presenting the grid to a window of
// its own on the same driver, for a given time (600 s by default),
// presenting with vsync (swap interval 1) or without (--interval 0). The
// Glide entry points are those compiled into this program, or with
// --library those of a glide2x.dll loaded as a game loads it. Every 10 s it
// samples the process's resident memory and the live bytes of every Win32
// heap of the process (what the C runtime's malloc and Wine's own Windows
// side hold); with the compiled-in library also the live bytes and blocks
// of operator new (then the library's own), the device memory the
// library's allocator has in use, the entries of its texture caches and its
// decoded textures alive, cached or not, and the saved states it keeps
// because they outgrew the game's buffer. At the end it prints each
// figure's slope in bytes a frame and its growth, both from the end of the
// first minute on, when start-up allocations are done (--settle N: from
// N s on, for a busy machine, on which start-up work runs longer).
// Run by hand, not a test, validation off, each program on a screen and
// Wine prefix of its own (several may run side by side):
//   VK_INSTANCE_LAYERS= TESK_WINEPREFIX=... tools/screen-test 640x480
//     build/win64/tests/glide/glide_soak_benchmark.exe [--seconds N] [--settle N] [--interval 0|1]
//     [--shape grid|clear|1-moving|4-moving|4-fixed|40-moving|test22|animated|rotating]
//     [--library build/win64/src/glide/api2x/glide2x.dll] [--control]

#include <windows.h>

#include <malloc.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "context_draw_colour_frag.h"
#include "context_draw_colour_vert.h"
#include "glide_soak_calls.h"
#include "glide_soak_counters.h"
#include "glide_soak_shapes.h"
#include "raw_vulkan_window.h"
#include "support/win32_test_window.h"

// GCC sees the library's inlined deletes pair with this new and warns; every
// form is replaced here together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_liveBlocks{0};

void* Counted(void* memory, size_t bytes) {
  if (!memory)
    throw std::bad_alloc();
  g_liveBytes.fetch_add(int64_t(bytes), std::memory_order_relaxed);
  g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void Uncount(size_t bytes) {
  g_liveBytes.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(size_t size) {
  void* memory = std::malloc(size ? size : 1);
  return Counted(memory, memory ? _msize(memory) : 0);
}

void* operator new(size_t size, std::align_val_t align) {
  void* memory = _aligned_malloc(size ? size : 1, size_t(align));
  return Counted(memory, memory ? _aligned_msize(memory, size_t(align), 0) : 0);
}

void operator delete(void* memory) noexcept {
  if (!memory)
    return;
  Uncount(_msize(memory));
  std::free(memory);
}

void operator delete(void* memory, size_t) noexcept {
  operator delete(memory);
}

void operator delete(void* memory, std::align_val_t align) noexcept {
  if (!memory)
    return;
  Uncount(_aligned_msize(memory, size_t(align), 0));
  _aligned_free(memory);
}

void operator delete(void* memory, size_t, std::align_val_t align) noexcept {
  operator delete(memory, align);
}

namespace {

using namespace vexa;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr double kSampleSeconds = 10.0;

// Bytes busy in each heap of the process, in storage of a fixed size so
// that sampling allocates nothing.
struct HeapBytes {
  std::array<HANDLE, 64> heaps = {};
  std::array<uint64_t, 64> bytes = {};
  DWORD count = 0;
};

HeapBytes HeapLiveBytes() {
  HeapBytes result;
  result.count = std::min<DWORD>(GetProcessHeaps(DWORD(result.heaps.size()), result.heaps.data()),
                                 DWORD(result.heaps.size()));
  for (DWORD i = 0; i < result.count; i++) {
    if (!HeapLock(result.heaps[i]))
      continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(result.heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
        result.bytes[i] += entry.cbData;
    }
    HeapUnlock(result.heaps[i]);
  }
  return result;
}

uint64_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.WorkingSetSize;
}

struct Sample {
  double seconds;
  uint64_t frames;
  double resident;
  double heap;
  double liveBytes;
  double liveBlocks;
  double deviceMemory;
  double cacheEntries;
  double liveTextures;
  double keptStates;
  HeapBytes heaps;
};

// Samples every kSampleSeconds until the run's time is up.
class Sampler {
public:
  // `libraryCounters`: the Glide library is compiled into this program, so
  // operator new counts its allocations and its device can be asked.
  Sampler(double seconds, double settleSeconds, bool libraryCounters)
      : m_seconds(seconds), m_settleSeconds(settleSeconds), m_libraryCounters(libraryCounters) {
    m_samples.reserve(size_t(seconds / kSampleSeconds) + 2);
  }

  // Called once a frame; false once the time is up.
  bool Frame() {
    m_frames++;
    const double now = std::chrono::duration<double>(Clock::now() - m_start).count();
    if (now < m_next)
      return true;
    m_next += kSampleSeconds;
    Sample s = {now,
                m_frames,
                double(ResidentBytes()),
                0.0,
                double(g_liveBytes.load()),
                double(g_liveBlocks.load()),
                m_libraryCounters ? double(test::GlideDeviceMemoryUsed()) : 0.0,
                m_libraryCounters ? double(test::GlideCacheEntries()) : 0.0,
                m_libraryCounters ? double(test::GlideLiveCacheTextures()) : 0.0,
                m_libraryCounters ? double(test::GlideKeptStates()) : 0.0,
                HeapLiveBytes()};
    for (DWORD i = 0; i < s.heaps.count; i++)
      s.heap += double(s.heaps.bytes[i]);
    std::printf("%6.0f s %9llu frames: resident %8.2f MB, heaps %8.2f MB", s.seconds,
                static_cast<unsigned long long>(s.frames), s.resident / 1e6, s.heap / 1e6);
    if (m_libraryCounters) {
      std::printf(", operator new %8.2f MB in %lld blocks, device memory %8.2f MB, %lld cache entries, %lld "
                  "textures, %lld kept saved states",
                  s.liveBytes / 1e6, static_cast<long long>(s.liveBlocks), s.deviceMemory / 1e6,
                  static_cast<long long>(s.cacheEntries), static_cast<long long>(s.liveTextures),
                  static_cast<long long>(s.keptStates));
    }
    std::printf("\n");
    m_samples.push_back(s);
    std::fflush(stdout);
    return now < m_seconds;
  }

  // Least-squares slope per frame and growth of each figure over the
  // samples after the settling time.
  bool Report(const char* program) const {
    std::vector<Sample> settled;
    for (const Sample& s : m_samples) {
      if (s.seconds >= m_settleSeconds)
        settled.push_back(s);
    }
    if (settled.size() < 2) {
      std::printf("%s: too short a run for a slope after %.0f s\n", program, m_settleSeconds);
      return false;
    }
    const Sample& last = m_samples.back();
    std::printf("%s: %llu frames in %.0f s (%.1f frames/s); from %.0f s to %.0f s:\n", program,
                static_cast<unsigned long long>(last.frames), last.seconds, double(last.frames) / last.seconds,
                settled.front().seconds, last.seconds);
    const struct {
      const char* name;
      double Sample::*field;
      bool libraryCounter;
    } figures[] = {{"resident memory", &Sample::resident, false},
                   {"heap bytes", &Sample::heap, false},
                   {"operator new bytes", &Sample::liveBytes, true},
                   {"operator new blocks", &Sample::liveBlocks, true},
                   {"device memory", &Sample::deviceMemory, true},
                   {"cache entries", &Sample::cacheEntries, true},
                   {"live textures", &Sample::liveTextures, true},
                   {"kept saved states", &Sample::keptStates, true}};
    for (const auto& figure : figures) {
      if (figure.libraryCounter && !m_libraryCounters)
        continue;
      double meanFrames = 0, meanValue = 0;
      for (const Sample& s : settled) {
        meanFrames += double(s.frames);
        meanValue += s.*figure.field;
      }
      meanFrames /= double(settled.size());
      meanValue /= double(settled.size());
      double covariance = 0, variance = 0;
      for (const Sample& s : settled) {
        covariance += (double(s.frames) - meanFrames) * (s.*figure.field - meanValue);
        variance += (double(s.frames) - meanFrames) * (double(s.frames) - meanFrames);
      }
      std::printf("  %-20s slope %10.3f a frame, growth %+14.0f\n", figure.name, covariance / variance,
                  last.*figure.field - settled.front().*figure.field);
    }
    // Which heap grew: the C runtime's holds what malloc hands out.
    const HeapBytes& first = settled.front().heaps;
    for (DWORD i = 0; i < last.heaps.count; i++) {
      const HANDLE heap = last.heaps.heaps[i];
      for (DWORD j = 0; j < first.count; j++) {
        if (first.heaps[j] == heap && first.bytes[j] != last.heaps.bytes[i])
          std::printf("  heap %p%s grew %+lld bytes\n", heap,
                      heap == HANDLE(_get_heap_handle()) ? " (C runtime)"
                      : heap == GetProcessHeap()         ? " (process)"
                                                         : "",
                      static_cast<long long>(last.heaps.bytes[i]) - static_cast<long long>(first.bytes[j]));
      }
    }
    return true;
  }

private:
  double m_seconds;
  double m_settleSeconds;
  bool m_libraryCounters;
  Clock::time_point m_start = Clock::now();
  double m_next = 0.0;
  uint64_t m_frames = 0;
  std::vector<Sample> m_samples;
};

bool RunGlide(Sampler& sampler, const test::GlideSoakCalls& gr, test::GlideSoakShape shape, int interval) {
  test::TestWindow window(WS_POPUP, 0, {0, 0, LONG(kWidth), LONG(kHeight)});
  gr.GlideInit();
  gr.SstSelect(0);
  if (!gr.SstWinOpen(uintptr_t(window.handle()), GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB,
                     GR_ORIGIN_UPPER_LEFT, 2, 1)) {
    std::fprintf(stderr, "grSstWinOpen failed\n");
    gr.GlideShutdown();
    return false;
  }
  {
    test::GlideSoakScene scene(gr, shape);
    for (uint64_t frame = 0;; frame++) {
      test::TestWindow::pumpMessages();
      scene.Frame(frame, interval);
      if (!sampler.Frame())
        break;
    }
  }
  gr.SstWinClose();
  gr.GlideShutdown();
  return true;
}

// The plain program: the same grid in two passes, the second blended, with
// colours for textures.
class RawSoak {
public:
  RawSoak(const Rc<VexaDevice>& device, HWND window, bool vsync)
      : m_window(device, window, {kWidth, kHeight}, vsync) {
    const VexaDeviceFunctions& vk = m_window.vk();
    VexaBufferCreateInfo bufferInfo;
    bufferInfo.size = VkDeviceSize(test::kSoakGridColumns * test::kSoakGridRows) * 6 * sizeof(Vertex) * 2;
    bufferInfo.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    bufferInfo.stages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
    bufferInfo.access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    m_vertices =
        device->createBuffer(bufferInfo, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!m_window.Ready())
      return;
    auto layoutInfo = test::vkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    vk.vkCreatePipelineLayout(vk.device(), &layoutInfo, nullptr, &m_layout);
    const VkVertexInputBindingDescription bindings[1] = {{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX}};
    const VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                             {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
    for (int pass = 0; pass < 2; pass++) {
      test::RawPipelineDesc desc(context_draw_colour_vert, context_draw_colour_frag, bindings, attributes, m_layout);
      desc.blend.blendEnable = pass == 1;
      desc.blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
      desc.blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
      desc.blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      m_pipelines[pass] = m_window.CreatePipeline(desc);
    }
  }

  ~RawSoak() {
    const VexaDeviceFunctions& vk = m_window.vk();
    vk.vkDeviceWaitIdle(vk.device());
    vk.vkDestroyPipelineLayout(vk.device(), m_layout, nullptr);
  }

  bool Ready() const { return m_window.Ready(); }

  void Frame(uint64_t frame) {
    auto* mapped = static_cast<Vertex*>(m_vertices->mapAddress());
    const uint32_t perPass = test::kSoakGridColumns * test::kSoakGridRows * 6;
    for (int pass = 0; pass < 2; pass++) {
      for (int quad = 0; quad < test::kSoakGridColumns * test::kSoakGridRows; quad++) {
        float x[4], y[4];
        test::SoakGridQuadCorners(quad, frame, x, y);
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; i++) {
          const int corner = order[i];
          const float shade = pass == 0 ? 0.5f + 0.5f * float(corner % 2) : 0.125f;
          mapped[pass * perPass + quad * 6 + i] = {x[corner] / (kWidth / 2.0f) - 1.0f,
                                                   y[corner] / (kHeight / 2.0f) - 1.0f,
                                                   {shade, shade, shade, 1.0f}};
        }
      }
    }
    const VexaDeviceFunctions& vk = m_window.vk();
    const VkCommandBuffer cmd = m_window.Begin();
    const VkDeviceSize offset = m_vertices->bufferOffset();
    const VkBuffer buffer = m_vertices->handle();
    vk.vkCmdBindVertexBuffers(cmd, 0, 1, &buffer, &offset);
    for (int pass = 0; pass < 2; pass++) {
      vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipelines[pass]);
      vk.vkCmdDraw(cmd, perPass, 1, pass * perPass, 0);
    }
    m_window.SubmitAndPresent();
  }

private:
  struct Vertex {
    float x, y;
    float rgba[4];
  };

  test::RawVulkanWindow m_window;
  Rc<VexaBuffer> m_vertices;
  VkPipelineLayout m_layout = VK_NULL_HANDLE;
  VkPipeline m_pipelines[2] = {};
};

bool RunControl(Sampler& sampler, int interval) {
  test::RawProgramHost host({kWidth, kHeight});
  RawSoak raw(host.device, host.window.handle(), interval > 0);
  if (!raw.Ready()) {
    std::fprintf(stderr, "no swap chain for the plain program\n");
    return false;
  }
  for (uint64_t frame = 0;; frame++) {
    test::TestWindow::pumpMessages();
    raw.Frame(frame);
    if (!sampler.Frame())
      break;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600.0;
  double settleSeconds = 60.0;
  int interval = 1;
  bool control = false;
  const char* library = nullptr;
  const char* shapeName = "grid";
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc) {
      settleSeconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
      interval = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc) {
      shapeName = argv[++i];
    } else if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      library = argv[++i];
    } else if (std::strcmp(argv[i], "--control") == 0) {
      control = true;
    } else {
      std::fprintf(stderr, "usage: glide_soak_benchmark [--seconds N] [--settle N] [--interval 0|1] "
                           "[--shape NAME] [--library glide2x.dll] [--control]\n");
      return 2;
    }
  }
  const auto* shape = std::find_if(std::begin(test::kGlideSoakShapes), std::end(test::kGlideSoakShapes),
                                   [&](const test::GlideSoakShapeName& s) { return std::strcmp(s.name, shapeName) == 0; });
  if (shape == std::end(test::kGlideSoakShapes)) {
    std::fprintf(stderr, "no shape %s\n", shapeName);
    return 2;
  }
  HMODULE module = nullptr;
  if (library && !control && !(module = LoadLibraryA(library))) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", library, GetLastError());
    return 1;
  }
  test::GlideSoakCalls gr;
  if (!control && !test::BindGlideSoakCalls(module, gr))
    return 1;
  Sampler sampler(seconds, settleSeconds, !control && !module);
  const bool ran = control ? RunControl(sampler, interval) : RunGlide(sampler, gr, shape->shape, interval);
  char program[128];
  std::snprintf(program, sizeof(program), "%s, %s", control ? "plain Vulkan program" : "Glide 2.x program",
                control ? "grid" : shape->name);
  return ran && sampler.Report(program) ? 0 : 1;
}
