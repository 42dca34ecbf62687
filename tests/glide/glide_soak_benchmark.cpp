// Memory over a long run: a windowed Glide 2.x program drawing textured,
// fogged frames in two passes (the second blended over the first) and a
// panel written through the frame buffer, or with --control a plain Vulkan
// program presenting to a window of its own on the same driver, for a given
// time (600 s by default), presenting with vsync (swap interval 1) or
// without (--interval 0). Every 10 s it samples the process's resident
// memory, the live bytes of every Win32 heap of the process (what the C
// runtime's malloc and Wine's own Windows side hold), the live bytes and
// blocks of operator new (the Glide entry points are compiled into this
// program, so these are the library's own) and the device memory the
// library's allocator has in use. At the end it prints each figure's slope
// in bytes a frame and its growth, both from the end of the first minute
// on, when start-up allocations are done.
// Run by hand, not a test, validation off, each program on a screen and
// Wine prefix of its own (the two may run side by side):
//   VK_INSTANCE_LAYERS= TESK_WINEPREFIX=... tools/screen-test 640x480
//     build/win64/tests/glide/glide_soak_benchmark.exe [--seconds N] [--interval 0|1] [--control]

#include <windows.h>

#include <malloc.h>
#include <psapi.h>

#include <tesk/glide2x.h>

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
#include "glide_soak_device_memory.h"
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
constexpr double kSettleSeconds = 60.0;
// A grid of quads, each two triangles, drawn once per pass.
constexpr int kColumns = 8;
constexpr int kRows = 6;
constexpr FxU32 kPanelWidth = 64;
constexpr FxU32 kPanelHeight = 32;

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
  HeapBytes heaps;
};

// Samples every kSampleSeconds until the run's time is up.
class Sampler {
public:
  explicit Sampler(double seconds) : m_seconds(seconds) { m_samples.reserve(size_t(seconds / kSampleSeconds) + 2); }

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
                double(test::GlideDeviceMemoryUsed())};
    s.heaps = HeapLiveBytes();
    for (DWORD i = 0; i < s.heaps.count; i++)
      s.heap += double(s.heaps.bytes[i]);
    std::printf("%6.0f s %9llu frames: resident %8.2f MB, heaps %8.2f MB, operator new %8.2f MB in %lld blocks, "
                "device memory %8.2f MB\n",
                s.seconds, static_cast<unsigned long long>(s.frames), s.resident / 1e6, s.heap / 1e6,
                s.liveBytes / 1e6, static_cast<long long>(s.liveBlocks), s.deviceMemory / 1e6);
    m_samples.push_back(s);
    std::fflush(stdout);
    return now < m_seconds;
  }

  // Least-squares slope per frame and growth of each figure over the
  // samples after the first minute.
  bool Report(const char* program) const {
    std::vector<Sample> settled;
    for (const Sample& s : m_samples) {
      if (s.seconds >= kSettleSeconds)
        settled.push_back(s);
    }
    if (settled.size() < 2) {
      std::printf("%s: too short a run for a slope after the first minute\n", program);
      return false;
    }
    const Sample& last = m_samples.back();
    std::printf("%s: %llu frames in %.0f s (%.1f frames/s); from %.0f s to %.0f s:\n", program,
                static_cast<unsigned long long>(last.frames), last.seconds, double(last.frames) / last.seconds,
                settled.front().seconds, last.seconds);
    const struct {
      const char* name;
      double Sample::*field;
    } figures[] = {{"resident memory", &Sample::resident},
                   {"heap bytes", &Sample::heap},
                   {"operator new bytes", &Sample::liveBytes},
                   {"operator new blocks", &Sample::liveBlocks},
                   {"device memory", &Sample::deviceMemory}};
    for (const auto& figure : figures) {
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
  Clock::time_point m_start = Clock::now();
  double m_next = 0.0;
  uint64_t m_frames = 0;
  std::vector<Sample> m_samples;
};

// Where quad `index` of the grid stands in frame `frame`: each turns about
// its centre, so no two frames draw the same picture.
void QuadCorners(int index, uint64_t frame, float (&x)[4], float (&y)[4]) {
  const float cellWidth = float(kWidth) / kColumns;
  const float cellHeight = float(kHeight) / kRows;
  const float cx = (float(index % kColumns) + 0.5f) * cellWidth;
  const float cy = (float(index / kColumns) + 0.5f) * cellHeight;
  const float radius = 0.3f * std::min(cellWidth, cellHeight);
  const float angle = float(frame % 1000) * 0.0125f + float(index);
  for (int corner = 0; corner < 4; corner++) {
    x[corner] = cx + radius * std::cos(angle + float(corner) * 1.5707964f);
    y[corner] = cy + radius * std::sin(angle + float(corner) * 1.5707964f);
  }
}

// Two 16x16 RGB565 textures in TMU 0: a base and a detail drawn over it.
struct GlideTextures {
  GrTexInfo info[2] = {};
  FxU32 start[2] = {};
  std::vector<FxU16> texels[2];
};

void DownloadTextures(GlideTextures& textures) {
  FxU32 address = grTexMinAddress(GR_TMU0);
  for (int t = 0; t < 2; t++) {
    textures.texels[t].resize(16 * 16);
    for (int i = 0; i < 16 * 16; i++) {
      const int x = i % 16, y = i / 16;
      textures.texels[t][i] = t == 0 ? FxU16((x * 2) << 11 | (y * 4) << 5 | ((x + y) % 32))
                                     : FxU16(((x / 4 + y / 4) % 2) ? 0x4208 : 0x1082);
    }
    textures.info[t] = {GR_LOD_16, GR_LOD_16, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, textures.texels[t].data()};
    textures.start[t] = address;
    grTexDownloadMipMap(GR_TMU0, address, GR_MIPMAPLEVELMASK_BOTH, &textures.info[t]);
    address += grTexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &textures.info[t]);
  }
}

void SetUpGlideState() {
  grDepthBufferMode(GR_DEPTHBUFFER_ZBUFFER);
  grCullMode(GR_CULL_DISABLE);
  grColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                 GR_COMBINE_OTHER_TEXTURE, FXFALSE);
  grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_NONE,
                 FXFALSE);
  grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
               GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
  grTexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
  grTexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
  grTexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
  GrFog_t fog[GR_FOG_TABLE_SIZE];
  guFogGenerateExp(fog, 0.0005f);
  grFogTable(fog);
  grFogColorValue(0x00607080);
  grFogMode(GR_FOG_WITH_TABLE);
}

void DrawGlidePass(uint64_t frame, int pass) {
  for (int quad = 0; quad < kColumns * kRows; quad++) {
    float x[4], y[4];
    QuadCorners(quad, frame, x, y);
    GrVertex v[4] = {};
    for (int corner = 0; corner < 4; corner++) {
      // Farther to the right: more fog.
      const float w = 1.0f / (1.0f + x[corner] * 4.0f);
      v[corner].x = x[corner];
      v[corner].y = y[corner];
      v[corner].r = v[corner].g = v[corner].b = v[corner].a = 255.0f;
      v[corner].ooz = 1000.0f + float(quad) * 100.0f;
      v[corner].oow = w;
      v[corner].tmuvtx[0].sow = (corner == 1 || corner == 2 ? 256.0f : 0.0f) * (pass + 1) * w;
      v[corner].tmuvtx[0].tow = (corner >= 2 ? 256.0f : 0.0f) * (pass + 1) * w;
      v[corner].tmuvtx[0].oow = w;
    }
    grDrawTriangle(&v[0], &v[1], &v[2]);
    grDrawTriangle(&v[0], &v[2], &v[3]);
  }
}

bool RunGlide(Sampler& sampler, int interval) {
  test::TestWindow window(WS_POPUP, 0, {0, 0, LONG(kWidth), LONG(kHeight)});
  grGlideInit();
  grSstSelect(0);
  if (!grSstWinOpen(uintptr_t(window.handle()), GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB,
                    GR_ORIGIN_UPPER_LEFT, 2, 1)) {
    std::fprintf(stderr, "grSstWinOpen failed\n");
    grGlideShutdown();
    return false;
  }
  GlideTextures textures;
  DownloadTextures(textures);
  SetUpGlideState();
  std::vector<FxU32> panel(kPanelWidth * kPanelHeight);
  for (size_t i = 0; i < panel.size(); i++)
    panel[i] = 0xFF000000u | FxU32(i % kPanelWidth * 4) << 16 | FxU32(i / kPanelWidth * 8) << 8;
  for (uint64_t frame = 0;; frame++) {
    test::TestWindow::pumpMessages();
    grBufferClear(0x00182838, 0, 0xFFFF);
    // The base pass writes depth; the detail pass adds its texture where
    // the base is, as games light or detail a surface.
    grTexSource(GR_TMU0, textures.start[0], GR_MIPMAPLEVELMASK_BOTH, &textures.info[0]);
    grDepthBufferFunction(GR_CMP_LESS);
    grDepthMask(FXTRUE);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    DrawGlidePass(frame, 0);
    grTexSource(GR_TMU0, textures.start[1], GR_MIPMAPLEVELMASK_BOTH, &textures.info[1]);
    grDepthBufferFunction(GR_CMP_LEQUAL);
    grDepthMask(FXFALSE);
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
    DrawGlidePass(frame, 1);
    // A status panel written through the frame buffer, as games draw theirs.
    grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 8, 8, GR_LFB_SRC_FMT_8888, kPanelWidth, kPanelHeight, kPanelWidth * 4,
                     panel.data());
    grBufferSwap(interval);
    if (!sampler.Frame())
      break;
  }
  grSstWinClose();
  grGlideShutdown();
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
    bufferInfo.size = VkDeviceSize(kColumns * kRows) * 6 * sizeof(Vertex) * 2;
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
    const uint32_t perPass = kColumns * kRows * 6;
    for (int pass = 0; pass < 2; pass++) {
      for (int quad = 0; quad < kColumns * kRows; quad++) {
        float x[4], y[4];
        QuadCorners(quad, frame, x, y);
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
  int interval = 1;
  bool control = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
      interval = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--control") == 0) {
      control = true;
    } else {
      std::fprintf(stderr, "usage: glide_soak_benchmark [--seconds N] [--interval 0|1] [--control]\n");
      return 2;
    }
  }
  Sampler sampler(seconds);
  const bool ran = control ? RunControl(sampler, interval) : RunGlide(sampler, interval);
  return ran && sampler.Report(control ? "plain Vulkan program" : "Glide 2.x program") ? 0 : 1;
}
