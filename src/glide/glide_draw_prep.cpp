// What a draw records before its draw command: the Glide state that changed
// since the previous draw, translated into the context's state records.
#include <algorithm>
#include <cstring>

#include "glide/glide_common_texture.h"
#include "glide/glide_device.h"
#include "glide/glide_draw_prep_state.h"
#include "glide/glide_fog.h"
#include "glide/glide_swap_chain.h"
#include "glide/glide_tables.h"

namespace vexa {

namespace {

// The shared pixel data block of the fragment shader.
struct GlideSharedPS {
  std::array<uint8_t, 64> fogTable;
  std::array<float, kGlideFogTableSize> fogIndexToW;
  std::array<uint32_t, kGlideTexSources> combinerTMU;
  std::array<float, 2> depth;
  std::array<float, 3> gammaCorrection;
  // As the game set it: the shader takes its low 16 bits.
  int32_t depthBiasLevel;
};
static_assert(sizeof(GlideSharedPS) == 356);

}  // namespace

Rc<VexaImageView> GlideDepthAttachmentView(const GlideCommonTexture& depth) {
  if (!depth.Image())
    return nullptr;
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.format = depth.Format();
  key.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  key.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  key.aspects = depth.Image()->formatInfo()->aspectMask;
  key.mipCount = 1;
  key.layerCount = 1;
  return depth.Image()->getOrCreateView(key);
}

void GlideDevice::PrepareDraw(glide3x::GrDrawVertexArrayMode_t mode) {
  // The swap chain keeps both buffers through the preparation: no
  // reference changes hands per draw.
  if (m_swapChain) {
    // Pixels the game wrote through the LFB lie under what is drawn now.
    if (GlideCommonTexture* renderTarget = m_swapChain->BufferTexture(uint32_t(m_state.State().renderBuffer))) {
      renderTarget->ConsiderUpload();
      renderTarget->SetState(GlideCommonTexture::GpuNewer);
    }
    // So are the depth words it wrote, which the draw may test and replace.
    if (GlideCommonTexture* depthBuffer = m_swapChain->BufferTexture(GlideSwapChain::DepthBuffer)) {
      depthBuffer->ConsiderUpload();
      depthBuffer->SetState(GlideCommonTexture::GpuNewer);
    }
  }

  const uint32_t textureUnits = std::min(GetNumTMUs(), kGlideTexSources);
  for (uint32_t tmu = 0; tmu < textureUnits; tmu++) {
    // A unit the game never gave a texture costs every draw this compare.
    if (m_state.State().texSource[tmu].startAddress != GlideTMUMetadata::kNoTexture)
      UploadTextures(tmu);
    ConsiderChunkFlush();
  }

  ApplyTopology(mode);

  // One fixed order, so equal state changes always record equal streams.
  const uint32_t dirty = m_state.Dirty();
  if (dirty & GlideDirtyFlag::VertexLayout)
    BindVertexLayout();
  if (dirty & GlideDirtyFlag::Rasterizer)
    BindRasterizerState();
  if (dirty & GlideDirtyFlag::ViewportScissor)
    BindViewportAndScissor();
  if (dirty & GlideDirtyFlag::Blend)
    BindBlend();
  if (dirty & GlideDirtyFlag::Framebuffer)
    BindFramebuffer();
  if (dirty & GlideDirtyFlag::SpecConstants)
    BindSpecConstants();
  if (dirty & GlideDirtyFlag::SharedPSData)
    UpdateSharedPSData();
  if (dirty & GlideDirtyFlag::Depth)
    UpdateDepth();

  UpdateFixedFunction();
}

void GlideDevice::ApplyTopology(glide3x::GrDrawVertexArrayMode_t mode) {
  if (m_lastTopologyMode == int64_t(mode))
    return;
  m_lastTopologyMode = int64_t(mode);
  const VexaInputAssemblyState state =
      VexaInputAssemblyState::pack(GlideTopologyFromMode(mode), false, 0).value_or(VexaInputAssemblyState{});
  Record("topology", [state](VexaContext* context) { context->setInputAssemblyState(state); });
}

void GlideDevice::BindVertexLayout() {
  m_state.ClearDirty(GlideDirtyFlag::VertexLayout);
  const GlideVertexLayout& layout = m_state.State().vertexLayout;
  // The stride travels with each draw's vertex buffer.
  Record("vertex layout", [count = layout.attributeCount, attributes = layout.attributes](VexaContext* context) {
    const auto& bindings = GlideVertexLayout::kBindings;
    context->setInputLayout(count, attributes.data(), uint32_t(bindings.size()), bindings.data());
  });
  // From now on every draw records the fixed-function command.
  m_state.MarkDirty(GlideDirtyFlag::FixedFunction);
}

void GlideDevice::BindRasterizerState() {
  m_state.ClearDirty(GlideDirtyFlag::Rasterizer);
  Record("rasterizer", [info = GlideBuildRasterizer(m_state.State())](VexaContext* context) {
    context->setRasterizerState(info);
  });
}

void GlideDevice::BindViewportAndScissor() {
  GlideDeviceLock lock = Lock();
  m_state.ClearDirty(GlideDirtyFlag::ViewportScissor);
  Record("viewport and scissor", [record = GlideBuildViewport(m_state.State())](VexaContext* context) {
    context->setViewports(1, &record);
  });
}

void GlideDevice::BindBlend() {
  m_state.ClearDirty(GlideDirtyFlag::Blend);
  Record("blend", [mode = GlideBuildBlendMode(m_state.State(), m_options.hackNoBlend)](VexaContext* context) {
    for (uint32_t attachment = 0; attachment < 4; attachment++)
      context->setBlendMode(attachment, mode);
  });
}

void GlideDevice::BindFramebuffer() {
  m_state.ClearDirty(GlideDirtyFlag::Framebuffer);
  // Before grSstWinOpen there is nothing to draw into.
  Rc<GlideCommonTexture> color;
  if (!m_swapChain || !m_swapChain->GetBufferTexture(uint32_t(m_state.State().renderBuffer), color))
    return;
  Rc<GlideCommonTexture> depth;
  Rc<VexaImageView> depthView;
  if (m_swapChain->GetBufferTexture(GlideSwapChain::DepthBuffer, depth))
    depthView = GlideDepthAttachmentView(*depth);
  BindRenderTargets(color->GetImageView(0), depthView);
}

void GlideDevice::BindRenderTargets(const Rc<VexaImageView>& color, const Rc<VexaImageView>& depth) {
  VexaRenderTargets targets;
  targets.color[0].view = color;
  const bool withDepth = depth && !m_options.hackNoDepth;
  if (withDepth)
    targets.depth.view = depth;
  Record("render targets", [targets = std::move(targets), feedbackLoop = withDepth ? 3u : 1u](VexaContext* context) {
    context->bindRenderTargets(targets, feedbackLoop);
  });
  ConsiderChunkFlush();
}

void GlideDevice::BindSpecConstants() {
  m_state.ClearDirty(GlideDirtyFlag::SpecConstants);
  const GlideState& state = m_state.State();
  Record("specialisation",
         [chromakey = uint32_t(state.chromakeyMode), fog = uint32_t(state.fogMode)](VexaContext* context) {
           context->setSpecConstant(0, chromakey);
           context->setSpecConstant(1, fog);
         });
}

void GlideDevice::UpdateSharedPSData() {
  m_state.ClearDirty(GlideDirtyFlag::SharedPSData);
  void* memory = m_constantBuffers[2].Alloc(sizeof(GlideSharedPS));
  if (!memory)
    return;
  // Stages of TMUs the board lacks stay zero: the shader reads all three.
  GlideSharedPS data = {};
  const GlideState& state = m_state.State();
  std::memcpy(data.fogTable.data(), state.fogTable.data(), data.fogTable.size());
  data.fogIndexToW = GlideFogIndexToWTable();
  const uint32_t textureUnits = std::min(GetNumTMUs(), kGlideTexSources);
  for (uint32_t tmu = 0; tmu < textureUnits; tmu++)
    data.combinerTMU[tmu] = GlidePackCombinerTMU(m_state.TMUState(tmu));
  data.depth = state.depthRange;
  data.gammaCorrection = state.gamma;
  data.depthBiasLevel = state.depthBias;
  std::memcpy(memory, &data, sizeof(data));
}

void GlideDevice::UpdateDepth() {
  m_state.ClearDirty(GlideDirtyFlag::Depth);
  if (m_options.hackNoDepth)
    return;
  const GlideState& state = m_state.State();
  // No rasteriser bias: the fragment shader writes every depth and adds the
  // game's bias there, as the board does.
  Record("depth", [bounds = GlideDepthBounds(state.depthRange),
                   depthStencil = GlideBuildDepthStencil(state)](VexaContext* context) {
    context->setDepthBounds(bounds[0], bounds[1]);
    context->setDepthStencilState(depthStencil);
  });
}

void GlideDevice::UpdateFixedFunction() {
  if (m_state.Dirty() & GlideDirtyFlag::FixedFunction) {
    Record("fixed function", [fs = m_fragmentShaderRefs.take()](VexaContext* context) {
      // The context takes every call of these setters for a new pipeline
      // and looks it up again; this command comes with every draw.
      if (context->bound().shaders.fs != fs)
        context->bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, fs);
      const VexaGraphicsPipelineStateInfo& pipeline = context->boundState().graphicsState;
      if (pipeline.sampleMask != 0xFFFF || pipeline.ms.alphaToCoverage())
        context->setMultisampleState({.sampleMask = 0xFFFF, .alphaToCoverage = false});
    });
  }
  UpdatePushData();
}

void GlideDevice::EmitFeedbackLoopBarriers(bool color, bool depth) {
  VkPipelineStageFlags stages = 0;
  VkAccessFlags access = 0;
  if (color) {
    stages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    access |= VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  }
  if (depth) {
    stages |= VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    access |= VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  }
  Record("feedback-loop barrier", [stages, access](VexaContext* context) {
    context->emitGraphicsBarrier(stages, access, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
  });
}

}  // namespace vexa
