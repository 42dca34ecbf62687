// What a player meets when a game uses blend states the process has not
// drawn before: frame times of a Glide program presenting 200 small
// triangles a frame to a 640x480 window, once with one blend state for
// every frame and once with a blend state new to the device in each of 48
// frames. A frame is timed from its first call until it was shown. Each run
// opens a device of its own; the figures are the medians over 5 runs of
// each run's median, 90th percentile and worst frame.
// Beside it, in each run, a plain Vulkan program on the same driver draws
// the same triangles with the same fixed-function shaders into a window of
// its own: with one pipeline, with a pipeline of a new blend state each
// frame made before the frames, and with that pipeline made inside the
// frame. Its new-state frames are what the driver itself costs.
// Run by hand on a screen of its own, validation and the driver's shader
// cache off (Mesa reads its variable on the Unix side, so it is set there):
//   MESA_SHADER_CACHE_DISABLE=true VK_INSTANCE_LAYERS= tools/screen-test 640x480
//     build/win64/tests/glide/glide_stutter_benchmark.exe

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "backend/pipelines/pipeline_manager.h"
#include "glide/glide_device.h"
#include "glide/glide_push_data.h"
#include "glide/glide_swap_chain.h"
#include "glide_draw_targets.h"
#include "glide_ff_frag.h"
#include "glide_ff_vert.h"
#include "raw_vulkan_window.h"
#include "support/win32_test_window.h"

namespace {

using namespace vexa;

constexpr uint32_t kTriangles = 200;
constexpr int kRuns = 5;
constexpr int kFrames = 48;
constexpr int kWarmUpFrames = 8;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
  double median;
  double p90;
  double worst;
  // Frames over 50 ms.
  double over50;
  // States first drawn through a linked pipeline: each queues its complete
  // compile on a worker.
  uint64_t linked;
  // Median ms from the frame's first call until "vexa-cs" had recorded its
  // draws, pipeline creation included; the rest is the driver's execution.
  // Of the plain program: until its command buffer was recorded.
  double recorded;
  // Median ms the calling thread spent in the frame's calls up to the
  // return of grBufferSwap (of the plain program: up to its submission).
  double calls;
};

// The programs of a run, in the order they are printed.
enum Program { GlideOneState, GlideNewStates, RawOneState, RawMadeAhead, RawMadeInFrame, ProgramCount };
const char* const kProgramNames[ProgramCount] = {"Glide, one state", "Glide, new state every frame",
                                                 "raw, one state", "raw, new pipelines made ahead",
                                                 "raw, new pipeline made in frame"};
using RunFigures = std::array<Figures, ProgramCount>;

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

Figures Summarise(std::vector<double> ms, const std::vector<double>& recorded, const std::vector<double>& calls) {
  std::sort(ms.begin(), ms.end());
  Figures figures = {};
  figures.recorded = Median(recorded);
  figures.calls = Median(calls);
  figures.median = ms[ms.size() / 2];
  figures.p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  figures.worst = ms.back();
  figures.over50 = double(std::count_if(ms.begin(), ms.end(), [](double value) { return value > 50.0; }));
  return figures;
}

// Glide's triangles of a frame: three vertices each.
template <typename Vertex, typename Make>
std::vector<Vertex> Triangles(Make&& make) {
  std::vector<Vertex> vertices;
  for (uint32_t i = 0; i < kTriangles; i++) {
    const float x = float(i % 20) * 30.0f + 10.0f;
    const float y = float(i / 20) * 40.0f + 10.0f;
    vertices.push_back(make(x, y, 255, 0, 0));
    vertices.push_back(make(x + 20.0f, y, 0, 255, 0));
    vertices.push_back(make(x + 10.0f, y + 20.0f, 0, 0, 255));
  }
  return vertices;
}

// The Glide frames of one run: the one-state program, then the program
// that changes state, on one fresh device.
std::array<Figures, 2> MeasureGlide(int run) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  test::enterGlide2xLayout(device.StateMachine());
  if (device.WindowOpen(window.handle(), 7, 0, 0, 0, 2, 1) != 1) {
    std::fprintf(stderr, "no window output\n");
    return {};
  }
  GlideSwapChain& swapChain = *device.SwapChain();
  const std::vector<test::Glide2xVertex> vertices =
      Triangles<test::Glide2xVertex>([](float x, float y, float r, float g, float b) {
        return test::glideVertex(x, y, r, g, b);
      });
  std::vector<double> recorded;
  std::vector<double> calls;
  const auto frame = [&](const std::array<FxI32, 4>& blend) {
    const Clock::time_point start = Clock::now();
    device.StateMachine().SetBlendFunction(blend[0], blend[1], blend[2], blend[3]);
    device.BufferClear(0x00204080, 0, 0);
    for (uint32_t i = 0; i < kTriangles; i++)
      device.DrawTriangle(&vertices[3 * i], &vertices[3 * i + 1], &vertices[3 * i + 2]);
    Clock::time_point drawsRecorded;
    device.Record([&drawsRecorded](VexaContext*) { drawsRecorded = Clock::now(); });
    device.BufferSwap(0);
    calls.push_back(Ms(start, Clock::now()));
    swapChain.FrameSignal()->wait(swapChain.FrameId());
    recorded.push_back(Ms(start, drawsRecorded));
    return Ms(start, Clock::now());
  };

  for (int i = 0; i < kWarmUpFrames; i++)
    frame(kSteadyBlend);
  std::vector<double> steady;
  std::vector<double> changing;
  recorded.clear();
  calls.clear();
  for (int i = 0; i < kFrames; i++)
    steady.push_back(frame(kSteadyBlend));
  const Figures steadyFigures = Summarise(steady, std::exchange(recorded, {}), std::exchange(calls, {}));
  const std::atomic<uint64_t>& queued = device.Device()->objects().pipelineManager.getWorkers().tasksTotal;
  const uint64_t queuedBefore = queued.load();
  for (int i = 0; i < kFrames; i++)
    changing.push_back(frame(NewBlend(run, i)));
  std::array<Figures, 2> figures = {steadyFigures, Summarise(changing, recorded, calls)};
  figures[1].linked = queued.load() - queuedBefore;
  return figures;
}

// The plain program: Glide's fixed-function shaders drawn with what they
// read bound by hand. Vertex position and colour come from the vertex
// buffer, the other inputs from a zero buffer; the pixel stage's push data
// selects the iterated colour, the textures are null descriptors.
class RawStutter {
public:
  RawStutter(const Rc<VexaDevice>& device, HWND window)
      : m_device(device), m_window(device, window, {kWidth, kHeight}), m_vk(m_window.vk()) {
    m_vertices = CreateBuffer(VkDeviceSize(kTriangles) * 3 * sizeof(Vertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const std::vector<Vertex> vertices = Triangles<Vertex>([](float x, float y, float r, float g, float b) {
      return Vertex{x, y, r, g, b, 255.0f};
    });
    std::memcpy(m_vertices->mapAddress(), vertices.data(), vertices.size() * sizeof(Vertex));
    m_zeros = CreateBuffer(64, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    // The shared pixel data (fog table, fog ranges, TMU combiners, depth
    // range, gamma, depth bias: 356 bytes) and the specialisation block, all zero.
    m_sharedData = CreateBuffer(512, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    m_specData = CreateBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    if (m_window.Ready())
      CreateBindings();

    GlideSharedPushData& shared = *reinterpret_cast<GlideSharedPushData*>(m_push.data() + kGlideSharedPushOffset);
    shared.viewport.extent = {kWidth, kHeight};
    shared.flags = GlideSharedFlag::RGB | GlideSharedFlag::A;
    GlideFfpsPushData& pixel = *reinterpret_cast<GlideFfpsPushData*>(m_push.data() + kGlideFfpsPushOffset);
    // Alpha test always; colour and alpha combine: the local, iterated value.
    pixel.alphaTest = 7;
    pixel.combinerPixelFx = 0x11;
  }

  ~RawStutter() {
    const VkDevice dev = m_vk.device();
    m_vk.vkDeviceWaitIdle(dev);
    m_vk.vkDestroyPipelineLayout(dev, m_layout, nullptr);
    m_vk.vkDestroyDescriptorPool(dev, m_pool, nullptr);
    for (VkDescriptorSetLayout layout : m_setLayouts)
      m_vk.vkDestroyDescriptorSetLayout(dev, layout, nullptr);
    m_vk.vkDestroySampler(dev, m_sampler, nullptr);
  }

  bool Ready() const { return m_window.Ready(); }

  // Median ms and so on of frames drawn each with the pipeline pipeline(i)
  // gives; its creation counts in the frame.
  template <typename PipelineOf>
  Figures Measure(PipelineOf&& pipelineOf) {
    std::vector<double> ms;
    std::vector<double> recorded;
    std::vector<double> calls;
    for (int i = 0; i < kFrames; i++) {
      const Clock::time_point start = Clock::now();
      const VkPipeline pipeline = pipelineOf(i);
      const VkCommandBuffer cmd = m_window.Begin();
      m_vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      m_vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, uint32_t(m_sets.size()),
                                   m_sets.data(), 0, nullptr);
      m_vk.vkCmdPushConstants(cmd, m_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                              uint32_t(m_push.size()), m_push.data());
      const VkBuffer buffers[2] = {m_vertices->handle(), m_zeros->handle()};
      const VkDeviceSize offsets[2] = {m_vertices->bufferOffset(), m_zeros->bufferOffset()};
      m_vk.vkCmdBindVertexBuffers(cmd, 0, 2, buffers, offsets);
      for (uint32_t t = 0; t < kTriangles; t++)
        m_vk.vkCmdDraw(cmd, 3, 1, 3 * t, 0);
      recorded.push_back(Ms(start, Clock::now()));
      m_window.SubmitAndPresent();
      calls.push_back(recorded.back());
      ms.push_back(Ms(start, Clock::now()));
    }
    return Summarise(ms, recorded, calls);
  }

  // Glide's blend function codes as Vulkan factors, one each.
  VkPipeline CreatePipeline(const std::array<FxI32, 4>& blend) {
    constexpr VkBlendFactor kFactors[8] = {
        VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_SRC_ALPHA,           VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE,                 VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA};
    VkVertexInputAttributeDescription attributes[14] = {};
    for (uint32_t location = 0; location < 14; location++)
      attributes[location] = {location, 1, VK_FORMAT_R32_SFLOAT, 0};
    attributes[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
    attributes[4] = {4, 0, VK_FORMAT_R32_SFLOAT, 20};
    attributes[5] = {5, 0, VK_FORMAT_R32G32B32_SFLOAT, 8};
    attributes[6].format = VK_FORMAT_R8G8B8A8_UINT;
    for (uint32_t location : {7u, 8u, 9u})
      attributes[location].format = VK_FORMAT_R32G32_SFLOAT;
    const VkVertexInputBindingDescription bindings[2] = {{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX},
                                                         {1, 0, VK_VERTEX_INPUT_RATE_VERTEX}};
    test::RawPipelineDesc desc(glide_ff_vert, glide_ff_frag, bindings, attributes, m_layout);
    // Source one, destination zero draws without blending, as Glide does.
    desc.blend.blendEnable = blend != kSteadyBlend;
    desc.blend.srcColorBlendFactor = kFactors[blend[0]];
    desc.blend.dstColorBlendFactor = kFactors[blend[1]];
    desc.blend.srcAlphaBlendFactor = kFactors[blend[2]];
    desc.blend.dstAlphaBlendFactor = kFactors[blend[3]];
    return m_window.CreatePipeline(desc);
  }

private:
  // Glide's vertex as far as these draws use it.
  struct Vertex {
    float x, y;
    float r, g, b;
    float a;
  };

  Rc<VexaBuffer> CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage;
    info.stages = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    info.access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT;
    Rc<VexaBuffer> buffer =
        m_device->createBuffer(info, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    std::memset(buffer->mapAddress(), 0, size);
    return buffer;
  }

  // Set 0: the sampler heap (one sampler); set 1: the three TMU images;
  // set 2 binding 2: the shared pixel data; set 3: the specialisation block.
  void CreateBindings() {
    const VkDevice dev = m_vk.device();
    const VkDescriptorSetLayoutBinding bindings[4] = {
        {0, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 3, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
         nullptr}};
    for (uint32_t set = 0; set < 4; set++) {
      auto info = test::vkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
      info.bindingCount = 1;
      info.pBindings = &bindings[set];
      m_vk.vkCreateDescriptorSetLayout(dev, &info, nullptr, &m_setLayouts[set]);
    }
    const VkPushConstantRange range = {VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                       uint32_t(m_push.size())};
    auto layoutInfo = test::vkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = uint32_t(m_setLayouts.size());
    layoutInfo.pSetLayouts = m_setLayouts.data();
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &range;
    m_vk.vkCreatePipelineLayout(dev, &layoutInfo, nullptr, &m_layout);

    const VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_SAMPLER, 1},
                                           {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 3},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}};
    auto poolInfo = test::vkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = 4;
    poolInfo.poolSizeCount = 3;
    poolInfo.pPoolSizes = sizes;
    m_vk.vkCreateDescriptorPool(dev, &poolInfo, nullptr, &m_pool);
    auto allocInfo = test::vkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocInfo.descriptorPool = m_pool;
    allocInfo.descriptorSetCount = uint32_t(m_sets.size());
    allocInfo.pSetLayouts = m_setLayouts.data();
    m_vk.vkAllocateDescriptorSets(dev, &allocInfo, m_sets.data());

    auto samplerInfo = test::vkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    m_vk.vkCreateSampler(dev, &samplerInfo, nullptr, &m_sampler);
    const VkDescriptorImageInfo sampler = {m_sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    const VkDescriptorImageInfo images[3] = {};
    const VkDescriptorBufferInfo sharedData = {m_sharedData->handle(), m_sharedData->bufferOffset(), 356};
    const VkDescriptorBufferInfo specData = {m_specData->handle(), m_specData->bufferOffset(), 8};
    std::array<VkWriteDescriptorSet, 4> writes = {};
    for (uint32_t set = 0; set < 4; set++) {
      writes[set] = test::vkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      writes[set].dstSet = m_sets[set];
      writes[set].dstBinding = bindings[set].binding;
      writes[set].descriptorCount = bindings[set].descriptorCount;
      writes[set].descriptorType = bindings[set].descriptorType;
    }
    writes[0].pImageInfo = &sampler;
    writes[1].pImageInfo = images;
    writes[2].pBufferInfo = &sharedData;
    writes[3].pBufferInfo = &specData;
    m_vk.vkUpdateDescriptorSets(dev, uint32_t(writes.size()), writes.data(), 0, nullptr);
  }

  Rc<VexaDevice> m_device;
  test::RawVulkanWindow m_window;
  const VexaDeviceFunctions& m_vk;
  Rc<VexaBuffer> m_vertices;
  Rc<VexaBuffer> m_zeros;
  Rc<VexaBuffer> m_sharedData;
  Rc<VexaBuffer> m_specData;
  std::array<uint8_t, kGlideSamplerIndexOffset + 8> m_push = {};
  std::array<VkDescriptorSetLayout, 4> m_setLayouts = {};
  std::array<VkDescriptorSet, 4> m_sets = {};
  VkPipelineLayout m_layout = VK_NULL_HANDLE;
  VkDescriptorPool m_pool = VK_NULL_HANDLE;
  VkSampler m_sampler = VK_NULL_HANDLE;
};

// One plain program on a device and window of its own: the one-state
// frames and the frames with pipelines made ahead, or the frames with
// pipelines made inside them. Fresh devices keep the driver from reusing
// anything of an earlier program.
bool MeasureRaw(int run, bool madeInFrame, RunFigures& figures) {
  test::RawProgramHost host({kWidth, kHeight});
  RawStutter raw(host.device, host.window.handle());
  if (!raw.Ready()) {
    std::fprintf(stderr, "no swap chain for the plain program\n");
    return false;
  }
  const VkPipeline steady = raw.CreatePipeline(kSteadyBlend);
  // Warm-up frames.
  raw.Measure([steady](int) { return steady; });
  if (madeInFrame) {
    figures[RawMadeInFrame] = raw.Measure([&](int frame) { return raw.CreatePipeline(NewBlend(run, frame)); });
    return true;
  }
  figures[RawOneState] = raw.Measure([steady](int) { return steady; });
  std::vector<VkPipeline> pipelines;
  for (int i = 0; i < kFrames; i++)
    pipelines.push_back(raw.CreatePipeline(NewBlend(run, i)));
  figures[RawMadeAhead] = raw.Measure([&pipelines](int frame) { return pipelines[frame]; });
  return true;
}

double MedianOf(const std::vector<RunFigures>& runs, int program, double Figures::*field) {
  std::vector<double> values;
  for (const auto& run : runs)
    values.push_back(run[program].*field);
  return Median(values);
}

}  // namespace

int main() {
  std::vector<RunFigures> runs;
  for (int run = 0; run < kRuns; run++) {
    RunFigures figures = {};
    const std::array<Figures, 2> glide = MeasureGlide(run);
    if (glide[0].median == 0.0 || !MeasureRaw(run, false, figures) || !MeasureRaw(run, true, figures))
      return 1;
    figures[GlideOneState] = glide[0];
    figures[GlideNewStates] = glide[1];
    runs.push_back(figures);
    std::printf("run %d: Glide one state median %.2f ms; new states median %.2f, p90 %.2f, worst %.2f ms, "
                "%.0f over 50 ms, %llu of %d linked, draws recorded after %.2f ms (one state %.2f); raw new "
                "pipelines made ahead median %.2f, made in frame median %.2f\n",
                run, glide[0].median, glide[1].median, glide[1].p90, glide[1].worst, glide[1].over50,
                static_cast<unsigned long long>(glide[1].linked), kFrames, glide[1].recorded, glide[0].recorded,
                figures[RawMadeAhead].median, figures[RawMadeInFrame].median);
    std::fflush(stdout);
  }
  std::printf("frame ms over %d frames of %u triangles, median of %d runs (recorded: until the draws were "
              "recorded; calls: the calling thread's time in the frame's calls):\n",
              kFrames, kTriangles, kRuns);
  std::printf("  %-32s %8s %8s %8s %8s %9s %8s\n", "", "median", "p90", "worst", ">50 ms", "recorded", "calls");
  for (int program = 0; program < ProgramCount; program++) {
    std::printf("  %-32s %8.2f %8.2f %8.2f %8.0f %9.2f %8.2f\n", kProgramNames[program],
                MedianOf(runs, program, &Figures::median), MedianOf(runs, program, &Figures::p90),
                MedianOf(runs, program, &Figures::worst), MedianOf(runs, program, &Figures::over50),
                MedianOf(runs, program, &Figures::recorded), MedianOf(runs, program, &Figures::calls));
  }
  const double glideSteady = MedianOf(runs, GlideOneState, &Figures::median);
  std::printf("Glide new states against Glide's one-state median: p90 %.2fx, worst %.2fx\n",
              MedianOf(runs, GlideNewStates, &Figures::p90) / glideSteady,
              MedianOf(runs, GlideNewStates, &Figures::worst) / glideSteady);
  return 0;
}
