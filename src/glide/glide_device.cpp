#include "glide/glide_device.h"

#include <mutex>
#include <new>
#include <string>

#include "glide/glide_log.h"
#include "glide/glide_swap_chain.h"
#include "util/env.h"
#include "util/error.h"

namespace vexa {

namespace {

constexpr VkDeviceSize kGlideStagingChunkSize = 4 << 20;

std::mutex g_instanceMutex;
// Kept after the device is gone, so a later device of the process reuses
// it. Not a plain static: at the library's detach in the process's end the
// other threads were cut off wherever they were, inside the driver too,
// which may no longer be called then (destroying the instance there ran
// the driver's and the layers' clean-up beside what those threads left).
// The end's release lets it go while the threads still run (see
// GlideReleaseKeptInstance); an end the library does not hear of leaves it
// to the process, like the device. Statics that go while the process still
// runs (a program linked to the front end, at exit()) release it.
alignas(Rc<VexaInstance>) unsigned char g_instanceStorage[sizeof(Rc<VexaInstance>)];
Rc<VexaInstance>& g_instance = *new (g_instanceStorage) Rc<VexaInstance>();

struct KeptInstanceCloser {
  ~KeptInstanceCloser() {
    if (!env::isDllShutdownInProgress())
      g_instance.releaseRef();
  }
} g_keptInstanceCloser;

Rc<VexaInstance> AcquireInstance() {
  std::lock_guard lock(g_instanceMutex);
  // Made only once it succeeded: a failed attempt leaves the next device
  // free to try again instead of sharing nothing.
  if (!g_instance)
    g_instance = new VexaInstance(0);
  return g_instance;
}

Rc<VexaAdapter> FirstAdapter(const VexaInstance& instance) {
  Rc<VexaAdapter> adapter = instance.getAdapter(0);
  // With every adapter filtered out there is nothing to create a device on.
  if (!adapter)
    throw VexaError("No Vulkan adapter available");
  return adapter;
}

}  // namespace

void GlideReleaseKeptInstance() {
  std::lock_guard lock(g_instanceMutex);
  g_instance.releaseRef();
}

std::array<uint32_t, 2> GlideChooseDepthBiasRepresentation(const VkPhysicalDeviceDepthBiasControlFeaturesEXT& features) {
  if (!features.depthBiasControl)
    return {0, 0};
  uint32_t mode = VK_DEPTH_BIAS_REPRESENTATION_LEAST_REPRESENTABLE_VALUE_FORMAT_EXT;
  if (features.floatRepresentation)
    mode = VK_DEPTH_BIAS_REPRESENTATION_FLOAT_EXT;
  else if (features.leastRepresentableValueForceUnormRepresentation)
    mode = VK_DEPTH_BIAS_REPRESENTATION_LEAST_REPRESENTABLE_VALUE_FORCE_UNORM_EXT;
  return {mode, features.depthBiasExact ? 1u : 0u};
}

GlideDevice::GlideDevice(GLIDEAPI api)
: m_api(api),
  m_instance(AcquireInstance()),
  m_adapter(FirstAdapter(*m_instance)),
  m_device(m_adapter->createDevice()),
  m_shaders(GlideCreateShaders()),
  m_vertexShaderRefs(m_shaders.vertexShader),
  m_fragmentShaderRefs(m_shaders.fragmentShader),
  m_options(m_instance->config()),
  m_board(GlideSelectBoard(api, m_options)),
  m_hwConfig(GlideBuildHwConfig(m_board)),
  m_multithread(m_options.multithread),
  m_stream(m_device, new VexaContext(m_device)),
  m_state(uint32_t(m_board.numTMUs)),
  m_stagingBuffer(m_device, kGlideStagingChunkSize) {
  GlideDeviceLock lock = Lock();

  GlideLogInfo("Board: " + std::string(m_board.name));
  for (int32_t i = 0; i < m_board.numTMUs; i++) {
    m_tmus[i] = new GlideTMU(this, i, uint32_t(m_board.tmuMemoryMB));
    GlideLogInfo("TMU " + std::to_string(i) + " started with " + std::to_string(m_board.tmuMemoryMB) +
                 "MB of RAM");
  }

  ResetState();

  // "vexa-cs" has a command list open before any Glide command runs.
  Record([device = m_device](VexaContext* context) {
    context->beginRecording(device->createCommandList());
    context->setLogicOpState(VexaLogicOpState{});
  });
  SynchronizeCsThread(CommandStream::Thread::SynchronizeAll);

  m_depthBiasRepresentation = GlideChooseDepthBiasRepresentation(m_device->features().extDepthBiasControl);
  Record([shaders = m_shaders, bias = m_depthBiasRepresentation](VexaContext* context) {
    context->bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, shaders.fragmentShader);
    context->bindShader(VK_SHADER_STAGE_VERTEX_BIT, shaders.vertexShader);
    context->setDepthBiasRepresentation(VkDepthBiasRepresentationEXT(bias[0]), bias[1] != 0);
  });

  const bool deviceLocal = GlideUseDeviceLocalConstantBuffers(m_options.deviceLocalConstantBuffers,
                                                              m_device->properties().core.properties.deviceType);
  for (uint32_t type = 0; type < kGlideConstantBufferTypes; type++)
    m_constantBuffers[type] = ConstantBuffer(this, type, deviceLocal);
  if (deviceLocal && !m_constantBuffers[0].DeviceLocal())
    GlideLogWarn("Constant buffers: device-local copies are not available, the shaders read host memory");
}

GlideDevice::~GlideDevice() {
  // While the process unloads libraries, threads may be gone: nothing is
  // started or awaited then, not even the device lock, which a thread ended
  // inside an export may hold for good, and the window output is left as it
  // is.
  if (env::isDllShutdownInProgress()) {
    (void)m_swapChain.release();
    return;
  }
  GlideDeviceLock lock = Lock();
  if (m_swapChain)
    DestroySwapChain();
  ExecuteFlush();
  SynchronizeCsThread(CommandStream::Thread::SynchronizeAll);
  m_device->waitForIdle();
}

void GlideDevice::ResetState() {
  m_state.ResetState();
  if (m_api == GLIDEAPI::Glide3x)
    m_state.SetVertexLayoutParam(GR_PARAM_XY, GR_PARAM_ENABLE, 0);
}

void GlideDevice::UpdatePushData() {
  const uint32_t dirty = m_state.Dirty();
  if (dirty & GlideDirtyFlag::SharedPushData) {
    m_sharedPushData = GlideBuildSharedPushData(m_api, m_state.State(), m_options.ignoreGammaCorrection);
    UpdatePushDataBlock(m_sharedPushData);
  }
  if (dirty & GlideDirtyFlag::FfpsPushData) {
    m_ffpsPushData = GlideBuildFfpsPushData(m_state.State(), m_ffpsPushData);
    UpdatePushDataBlock(m_ffpsPushData);
  }
  m_state.ClearDirty(GlideDirtyFlag::SharedPushData | GlideDirtyFlag::FfpsPushData);
}

void GlideDevice::UpdatePushDataBlock(const GlideSharedPushData& data) {
  Record("shared push data", [data](VexaContext* context) { context->pushData(0, sizeof(data), &data); });
}

void GlideDevice::UpdatePushDataBlock(const GlideFfpsPushData& data) {
  Record("pixel push data",
         [data](VexaContext* context) { context->pushData(VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(data), &data); });
}

void GlideDevice::SynchronizeCsThread(uint64_t seq) {
  GlideDeviceLock lock = Lock();
  m_stream.SynchronizeCsThread(seq);
}

void GlideDevice::Finish() {
  GlideDeviceLock lock = Lock();
  ExecuteFlush();
}

void GlideDevice::WaitIdle() {
  GlideDeviceLock lock = Lock();
  ExecuteFlush();
  SynchronizeCsThread(CommandStream::Thread::SynchronizeAll);
  m_device->waitForIdle();
}

// The buffer a game of this generation sets aside for a saved state.
uint32_t GlideDevice::StateSize() const {
  return m_api == GLIDEAPI::Glide3x ? GlideStateMachine::kStateSize3x : GlideStateMachine::kStateSize2x;
}

void GlideDevice::GetState(void* buffer) {
  GlideDeviceLock lock = Lock();
  m_state.GetState(buffer, StateSize());
}

void GlideDevice::SetState(const void* buffer) {
  GlideDeviceLock lock = Lock();
  m_state.SetState(buffer, StateSize());
}

void GlideDevice::StopHostWork() {
  GlideDeviceLock lock = Lock();
  WaitIdle();
  m_device->stopPipelineWorkers();
}

GlideTMU* GlideDevice::GetTMU(int32_t index) const {
  if (index < 0 || index >= m_board.numTMUs)
    return nullptr;
  return m_tmus[index].ptr();
}

FxU32 GlideDevice::GetTexMinAddress(int32_t) const { return 0; }

FxU32 GlideDevice::GetTexMaxAddress(int32_t index) const {
  if (index < 0 || index >= m_board.numTMUs)
    return 0;
  // The last 16 bytes stay free, as on the hardware.
  return m_tmus[index]->MemorySize() - 16;
}

void GlideDevice::GetViewport(FxI32* x, FxI32* y, FxI32* width, FxI32* height) const {
  if (!x || !y || !width || !height)
    return;
  const auto& viewport = m_state.State().viewport;
  *x = viewport[0];
  *y = viewport[1];
  *width = viewport[2];
  *height = viewport[3];
}

void GlideDevice::GetScreenSize(FxI32* width, FxI32* height) const {
  const auto& viewport = m_state.State().viewport;
  if (width)
    *width = viewport[2];
  if (height)
    *height = viewport[3];
}

}  // namespace vexa
