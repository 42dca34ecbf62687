#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "backend/device/adapter.h"
#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "backend/context/context.h"
#include "backend/memory/staging_buffer.h"
#include "glide/glide_command_stream.h"
#include "glide/glide_constant_buffer.h"
#include "glide/glide_board.h"
#include "glide/glide_device_lock.h"
#include "glide/glide_options.h"
#include "glide/glide_push_data.h"
#include "glide/glide_shaders.h"
#include "glide/glide_state.h"
#include "glide/glide_state_machine.h"
#include "glide/glide_tmu.h"
#include "glide/glide_types.h"
#include "glide/glide_window.h"
#include "util/rc.h"
#include "util/rc_reserve.h"

struct GrLfbInfo_t;

namespace vexa {

class GlideSwapChain;

// The emulated Voodoo board of the process: the backend objects, the board
// description, the Glide state and the texture units. The export layer
// creates one and forwards every Glide call to it.
// Mode and exactness flag of the depth bias the device supports best:
// float representation, else the forced-unorm least representable value.
std::array<uint32_t, 2> GlideChooseDepthBiasRepresentation(const VkPhysicalDeviceDepthBiasControlFeaturesEXT& features);

// Lets go of the Vulkan instance kept for the library's next device: at
// the process's end, once the device is released, while the process's
// threads still run.
void GlideReleaseKeptInstance();

class GlideCommonTexture;

// The depth buffer as the draws' depth attachment and the clears' target:
// the image has no sampled use, so the view asks for none.
Rc<VexaImageView> GlideDepthAttachmentView(const GlideCommonTexture& depth);

class alignas(64) GlideDevice {
public:
  using CommandStream = GlideCommandStream<VexaDevice, VexaContext>;
  using ChunkRef = CommandStream::ChunkRef;
  using Context = VexaContext;
  using ConstantBuffer = GlideConstantBuffer<GlideDevice>;

  // Throws VexaError when no backend device can be made.
  explicit GlideDevice(GLIDEAPI api);
  ~GlideDevice();

  GlideDevice(const GlideDevice&) = delete;
  GlideDevice& operator=(const GlideDevice&) = delete;

  // The device lock around one operation (see GlideDeviceLock).
  GlideDeviceLock Lock() { return GlideDeviceLock(m_lock, m_multithread); }
  // Around a call of the lock's holder that may wait for other threads'
  // windows (see GlideDeviceLend). Every lend runs inside a call that
  // changes the output, so that an entry it admits changes none.
  GlideDeviceLend Lend(HWND window, GlideLendReach reach) {
    return GlideDeviceLend(m_lock, m_multithread, window, reach);
  }

  GLIDEAPI Api() const { return m_api; }
  const Rc<VexaDevice>& Device() const { return m_device; }
  const GlideOptions& Options() const { return m_options; }
  const GlideBoardInfo& Board() const { return m_board; }
  const GlideHwConfig& HwConfig() const { return m_hwConfig; }
  GlideStateMachine& StateMachine() { return m_state; }
  const GlideStateMachine& StateMachine() const { return m_state; }

  const GlideFixedFunctionShaders& Shaders() const { return m_shaders; }

  // Recording: every piece of GPU work goes as a command into the current
  // chunk, which "vexa-cs" runs once it is handed over.
  template <typename Fn>
  void Record(Fn&& fn) {
    m_stream.Record(std::forward<Fn>(fn));
  }
  // Named for the stream's record observer.
  template <typename Fn>
  void Record(const char* name, Fn&& fn) {
    m_stream.Record(name, std::forward<Fn>(fn));
  }
  void SetRecordObserver(CommandStream::RecordObserver observer) { m_stream.SetRecordObserver(std::move(observer)); }
  ChunkRef AllocCsChunk() { return m_stream.AllocCsChunk(); }
  void EmitCsChunk(ChunkRef&& chunk) { m_stream.EmitCsChunk(std::move(chunk)); }
  void InjectCsChunk(ChunkRef&& chunk, bool wait) { m_stream.InjectCsChunk(std::move(chunk), wait); }
  void SynchronizeCsThread(uint64_t seq);
  void ExecuteFlush() { m_stream.ExecuteFlush(); }
  void ConsiderFlush(uint32_t hint) { m_stream.ConsiderFlush(hint); }
  void ConsiderChunkFlush() { m_stream.ConsiderChunkFlush(); }
  // Hands the current chunk to "vexa-cs" now, when it holds anything.
  void EmitCurrentChunk() { m_stream.EmitCurrentChunk(); }
  // Requests a submission under the device lock (buffer swap).
  void Finish();
  // Runs everything recorded and waits until the GPU is done with it, so
  // that a game ending after closing its output leaves no work in flight.
  void WaitIdle();
  // grGlideGetState and grGlideSetState under the device lock: another
  // game thread may save, restore or draw at the same time.
  void GetState(void* buffer);
  void SetState(const void* buffer);
  // The bytes those two may write and read: what a game of the device's
  // generation sets aside for a saved state.
  uint32_t StateSize() const;
  // WaitIdle, and the pipeline compiles under way finished with their
  // threads: no host thread works for the device any more, so the process
  // may end. The next draw that needs a compile starts them again.
  void StopHostWork();
  // Whether recorded work has yet to run or finish on the GPU; any thread
  // may ask, without the device lock.
  bool WorkInFlight() { return m_stream.CsBusy() || m_device->hasWorkInFlight(); }
  const CommandStream& Stream() const { return m_stream; }
  // Frame boundaries for the context and the latency tracker (may be null).
  void BeginFrame(const Rc<VexaLatencyTracker>& tracker, uint64_t frameId);
  void EndFrame(const Rc<VexaLatencyTracker>& tracker);
  // Upload slices for vertex data.
  VexaStagingBuffer<VexaDevice>& StagingBuffer() { return m_stagingBuffer; }

  // Window output. WindowOpen answers 1 when the window shows Glide output,
  // 0 when it refused (and logged why); a refusal changes nothing but
  // KeepOutputWhileWindowLives, which an open refused before it reached the
  // device calls too. An open or a close inside a call that opens, changes
  // or closes the output is refused with a warning, whichever thread makes
  // it: that call sends the game's windows messages, and a window procedure
  // that closed or remade the output there would pull it from under the
  // call. WindowClose answers false then, else true.
  // With takeFocus, the window gets the keyboard focus first, as part of
  // the open (the 3.x open).
  FxU32 WindowOpen(HWND window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                    GrColorFormat_t colorFormat, FxI32 origin, FxI32 colorBuffers, FxI32 auxBuffers,
                    bool takeFocus = false);
  void KeepOutputWhileWindowLives();
  bool WindowClose();
  // The close nothing refuses, for the device's own end and the process's,
  // and for a caller that found the output unchanging under the device lock.
  void CloseOutput();
  // Whether a call opens, changes or closes the output now; under the device
  // lock, a call of another thread can only see it from a window procedure
  // that runs a message that call sent.
  bool OutputChanging() const { return m_outputChanging.load(std::memory_order_relaxed); }
  void BufferSwap(FxU32 interval);
  // Bytes of the matching records; output may be null to learn the size.
  FxI32 QueryResolutions(const GlideResolutionRecord* pattern, GlideResolutionRecord* output);
  // Null until a window was opened.
  GlideSwapChain* SwapChain() const { return m_swapChain.get(); }
  uint64_t OpenChunkSeq() const { return m_stream.OpenChunkSeq(); }

  // Rebuilds and records the push-data blocks whose dirty bits are set.
  void UpdatePushData();
  // Recorded on every call: the caller knows the block changed.
  void UpdatePushDataBlock(const GlideSharedPushData& data);
  void UpdatePushDataBlock(const GlideFfpsPushData& data);

  // Streams 0 to 3; the draws take the shared pixel data from stream 2.
  ConstantBuffer& ConstantBuffers(uint32_t type) { return m_constantBuffers[type]; }

  // The Vulkan depth-bias representation and its exactness flag.
  const std::array<uint32_t, 2>& DepthBiasRepresentation() const { return m_depthBiasRepresentation; }

  // Draws: each copies its vertices into one staging slice, prepares the
  // state for its mode and records one draw. Null pointer arguments and
  // negative counts draw nothing; strides of 0 mean the layout's stride.
  // They take no lock of their own: the exports that draw hold the device
  // lock (see Glide2xWithDevice), so a draw pays for it once.
  void DrawPoint(const void* vertex);
  void DrawLine(const void* a, const void* b);
  void DrawTriangle(const void* a, const void* b, const void* c);
  void DrawVertexArray(glide3x::GrDrawVertexArrayMode_t mode, int32_t count, const void* const* pointers);
  void DrawVertexArrayContiguous(glide3x::GrDrawVertexArrayMode_t mode, int32_t count, const void* vertices,
                                 uint32_t stride);
  void DrawVertexArrayIndexed(glide3x::GrDrawVertexArrayMode_t mode, int32_t count, const void* vertices,
                              const uint32_t* indices, uint32_t stride);

  // Turns the dirty Glide state into recorded commands before a draw.
  void PrepareDraw(glide3x::GrDrawVertexArrayMode_t mode);
  void ApplyTopology(glide3x::GrDrawVertexArrayMode_t mode);
  void BindVertexLayout();
  void BindRasterizerState();
  void BindViewportAndScissor();
  void BindBlend();
  void BindFramebuffer();
  void BindSpecConstants();
  void UpdateSharedPSData();
  void UpdateDepth();
  void UpdateFixedFunction();
  // Decodes, uploads and binds the texture and sampler of one TMU; false
  // when the TMU has none ready and keeps its previous bindings.
  bool UploadTextures(uint32_t tmu);
  // The sampler of one TMU's cached texture from its filter, clamp and LOD
  // settings.
  void BindSampler(uint32_t tmu);
  // The sampler command of one TMU whose texture has this view.
  void RecordSampler(uint32_t tmu, const VexaImageView& view);
  // Makes attachment writes visible to fragment-shader reads of the same
  // images (LFB transfers while the buffers stay bound).
  void EmitFeedbackLoopBarriers(bool color, bool depth);

  // The render targets of the draws: colour attachment 0 and, when set,
  // the depth attachment.
  void BindRenderTargets(const Rc<VexaImageView>& color, const Rc<VexaImageView>& depth);

  // grBufferClear: the render buffer's colour inside the clip window and
  // the whole depth buffer, each when the state and the options allow it.
  // The alpha written is the alpha argument under the alpha mask, else the
  // colour's own.
  void BufferClear(GrColor_t color, FxU8 alpha, FxU32 depth);
  // Its clear commands on given views: colour inside the clip window (an
  // empty one records nothing), depth over the whole view.
  void ClearColor(const Rc<VexaImageView>& view, GrColor_t color);
  void ClearDepth(const Rc<VexaImageView>& view, FxU32 depth);

  // Linear frame buffer access to buffer 0 (front), 1 (back) or 2, which
  // reaches the depth buffer. Each answers 1 on success. A lock hands out
  // the buffer's CPU copy in info; unlocking the front buffer presents it.
  // The regions move 565 pixels (reads) or the source format's own pixels
  // (writes), only the part inside the buffer.
  FxU32 LfbLock(FxU32 type, FxU32 buffer, FxU32 writeMode, FxU32 origin, FxU32 pixelPipeline, GrLfbInfo_t* info);
  FxU32 LfbUnlock(FxU32 type, FxU32 buffer);
  FxU32 LfbReadRegion(FxU32 buffer, FxI32 x, FxI32 y, FxU32 width, FxU32 height, FxU32 dstStride, void* dst);
  FxU32 LfbWriteRegion(FxU32 buffer, FxI32 x, FxI32 y, FxU32 srcFormat, FxU32 width, FxU32 height,
                       FxI32 srcStride, const void* src);

  // Commands recorded so far, flush commands included.
  uint64_t RecordedCommands() const { return m_stream.RecordedCommands(); }

  // Every Glide state value back to its default, everything dirty. A 3.x
  // device keeps XY at offset 0: games that enable only Z or colour rely
  // on it.
  void ResetState();

  FxI32 GetRenderBuffer() const { return m_state.State().renderBuffer; }
  GrColorFormat_t GetColorFormat() const { return m_state.State().colorFormat; }
  // Null outside 0 .. TMU count - 1. The device's own for its whole life:
  // a caller takes no reference, which a call ended from inside (by the
  // game's crash handler, say) would keep past the device's release.
  GlideTMU* GetTMU(int32_t index) const;
  uint32_t GetNumTMUs() const { return uint32_t(m_board.numTMUs); }
  uint32_t GetTextureMemoryMB() const { return GetNumTMUs() * uint32_t(m_board.tmuMemoryMB); }
  FxU32 GetTexMinAddress(int32_t index) const;
  FxU32 GetTexMaxAddress(int32_t index) const;
  // Writes all four only when all four pointers are set.
  void GetViewport(FxI32* x, FxI32* y, FxI32* width, FxI32* height) const;
  // Writes each pointer that is set.
  void GetScreenSize(FxI32* width, FxI32* height) const;

private:
  // Marks the output as changing for its scope.
  class OutputChange;

  FxU32 OpenOutput(HWND window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                   GrColorFormat_t colorFormat, FxI32 origin, FxI32 colorBuffers, FxI32 auxBuffers);
  // Deletes the swap chain, then gives its display mode back.
  void DestroySwapChain();
  // A draw of count vertices, vertex k read from copyVertex(k).
  template <typename CopyVertex>
  void Draw(glide3x::GrDrawVertexArrayMode_t mode, int32_t count, CopyVertex&& copyVertex);

  const GLIDEAPI m_api;
  Rc<VexaInstance> m_instance;
  Rc<VexaAdapter> m_adapter;
  Rc<VexaDevice> m_device;
  GlideFixedFunctionShaders m_shaders;
  // The references every draw's commands hold to the shaders, taken in
  // batches: the game thread's draw changes no count of its own.
  RcReserve<VexaShader, 1024> m_vertexShaderRefs;
  RcReserve<VexaShader, 1024> m_fragmentShaderRefs;
  GlideOptions m_options;
  GlideBoardInfo m_board;
  GlideSharedPushData m_sharedPushData = {};
  GlideFfpsPushData m_ffpsPushData = {};
  GlideHwConfig m_hwConfig;
  GlideDeviceLockState m_lock;
  const bool m_multithread;
  // Starts "vexa-cs"; its destructor stops it after the commands of the
  // current chunk were dropped.
  CommandStream m_stream;
  std::array<ConstantBuffer, kGlideConstantBufferTypes> m_constantBuffers;
  std::array<uint32_t, 2> m_depthBiasRepresentation = {};
  std::array<Rc<GlideTMU>, kGlideMaxTMUs> m_tmus;
  GlideStateMachine m_state;
  // Upload slices of the draws' vertex data and of the textures.
  VexaStagingBuffer<VexaDevice> m_stagingBuffer;
  // A draw's slice while its vertices are copied in (see Draw).
  VexaBufferSlice m_drawSlice;
  // The draw mode of the last recorded topology; none before the first draw.
  int64_t m_lastTopologyMode = -1;
  // Written by WindowOpen.
  uint32_t m_windowColorBuffers = 0;
  uint32_t m_windowAuxBuffers = 0;
  HWND m_window = nullptr;
  uint32_t m_windowWidth = 0;
  uint32_t m_windowHeight = 0;
  uint32_t m_windowRefreshHz = 0;
  std::unique_ptr<GlideSwapChain> m_swapChain;
  // See OutputChanging. Atomic: a window procedure of another thread reads it.
  std::atomic<bool> m_outputChanging = false;
  // The texture of each LFB buffer number from its lock to its unlock.
  std::array<Rc<GlideCommonTexture>, 3> m_lfbLocked;
  // The buffer's texture while the game holds a lock of it; null otherwise.
  GlideCommonTexture* HeldLfbTexture(FxU32 buffer) const;
};

}  // namespace vexa
