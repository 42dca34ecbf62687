// Not a test: the cost on the drawing thread of the first draw of a new
// graphics state on lavapipe, linked from pipeline libraries against
// compiled completely (the path of shaders without an independent-set
// layout, such as Glide's fixed-function pair). Each state has a colour
// write mask of its own, so each needs a fragment-output library as well.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/shaders/spirv_shader.h"
#include "library_test_frag.h"
#include "library_test_vert.h"
#include "support/win32_env.h"
#include "triangle_state.h"
#include "worker_wait.h"

namespace {

using namespace vexa;

Rc<VexaShader> makeShader(const uint32_t* words, size_t bytes, const char* name, bool tint) {
  VexaShaderCreateInfo info;
  info.debugName = name;
  if (tint)
    info.localPushData = {.stages = 0, .alignment = 4, .offset = 32, .size = 16};
  return new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(bytes / 4u), words));
}

// Microseconds of each first use, sorted.
std::vector<double> firstUses(const char* config) {
  test::ScopedEnv env("VEXA_CONFIG", config);
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = new VexaDevice(instance->getAdapter(0)->createDeviceSetup());
  VexaPipelineManager& manager = device->objects().pipelineManager;

  VexaGraphicsShaders shaders;
  shaders.vs = makeShader(library_test_vert, sizeof(library_test_vert), "vs", false);
  shaders.fs = makeShader(library_test_frag, sizeof(library_test_frag), "fs", true);
  VexaGraphicsPipeline* pipeline = manager.createGraphicsPipeline(shaders);

  std::vector<double> times;
  for (uint32_t mask = 1; mask <= 0xf; mask++) {
    VexaGraphicsPipelineStateInfo state = test::triangleState();
    state.attributeCount = 2;
    state.attributes[1] = *VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8);
    state.blendModes[0] = *VexaBlendMode::pack(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                                               VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, mask);
    const auto start = std::chrono::steady_clock::now();
    if (!pipeline->getPipelineHandle(state).handle)
      std::printf("no pipeline for write mask %u\n", mask);
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    // The background compiles of the linked path must not slow the next
    // first use down.
    test::waitForJobs(manager.getWorkers());
  }
  std::sort(times.begin(), times.end());
  manager.stopWorkerThreads();
  return times;
}

void report(const char* name, const std::vector<double>& times) {
  std::printf("%-34s slowest %8.0f us  median %8.0f us  best %8.0f us  (%zu states)\n", name, times.back(),
              times[times.size() / 2], times.front(), times.size());
}

}  // namespace

int main() {
  const std::vector<double> linked = firstUses(nullptr);
  const std::vector<double> complete = firstUses("vexa.enableGraphicsPipelineLibrary=False");
  report("linked from libraries", linked);
  report("compiled completely", complete);
  return 0;
}
