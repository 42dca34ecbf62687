// The vertex stage of every resolve pipeline and the pixel stage that
// combines the samples. The sample loop runs here, at generation time: one
// load per sample with a constant index, no control flow in the shader but
// the stencil discard.

#include "backend/builtin/meta_resolve_shaders.h"

#include <algorithm>
#include <sstream>

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_functions.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_resource_mapping.h"
#include "backend/builtin/builtin_shader_name.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "backend/memory/format_info.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::InterpolationMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

// The resolve layout binds its two images in set 0, without the heap.
constexpr uint8_t ResolveLayoutFlags = 0;

const char* getAspectName(VkImageAspectFlags aspect) {
  switch (aspect) {
    case VK_IMAGE_ASPECT_COLOR_BIT: return "color";
    case VK_IMAGE_ASPECT_STENCIL_BIT: return "stencil";
    default: return "depth";
  }
}

// Both stages ask this one question, so the vertex stage routes a layer exactly when the pixel
// stage loads with one.
bool isArrayedSource(const VexaMetaResolvePipelineKey& key) {
  return irkit::ir::isArrayedResource(getImageResourceKind(key.viewType, key.samples));
}

// Accumulates one further sample, or logs why it cannot and keeps acc.
SsaDef addSample(Builder& builder, uint32_t mode, ScalarType scalar, SsaDef acc, SsaDef sample,
    VexaBuiltInShaderSink& sink) {
  const Type type(BasicType(scalar, 4));
  switch (mode) {
    // The caller passes a null sample for this mode, so it must not be used; acc still holds
    // sample 0.
    case VK_RESOLVE_MODE_SAMPLE_ZERO_BIT:
      return acc;
    case VK_RESOLVE_MODE_AVERAGE_BIT:
      // Only the sum is built here. emitResolveFunction scales it once after the last sample.
      return builder.add(Op::FAdd(type, sample, acc));
    case VK_RESOLVE_MODE_MIN_BIT:
    case VK_RESOLVE_MODE_MAX_BIT: {
      const bool min = mode == VK_RESOLVE_MODE_MIN_BIT;
      // Signedness matters for the comparison: a signed -1 has the bits 0xFFFFFFFF, which an
      // unsigned maximum would prefer to 5.
      switch (scalar) {
        case ScalarType::F32: return builder.add(min ? Op::FMin(type, sample, acc) : Op::FMax(type, sample, acc));
        case ScalarType::U32: return builder.add(min ? Op::UMin(type, sample, acc) : Op::UMax(type, sample, acc));
        case ScalarType::I32: return builder.add(min ? Op::SMin(type, sample, acc) : Op::SMax(type, sample, acc));
        default: break;
      }
      std::ostringstream text;
      text << "VexaMetaResolveObjects: Unhandled type: " << BasicType(scalar, 4);
      sink.log(LogLevel::Error, text.str());
      return acc;
    }
    default:
      // Reached once for each sample after the first, so an unknown mode on a 4-sample source logs
      // three times and resolves as sample 0.
      sink.log(LogLevel::Error, "VexaMetaResolveObjects: Unhandled resolve mode: " + std::to_string(mode));
      return acc;
  }
}

}  // namespace

// Shared by both stages so that they agree on the offsets. These must match the layout of
// VexaMetaResolvePushData, whose size the pipeline layout reserves: two pairs of words at bytes 0
// and 8, then single words at 16 and 20.
VexaMetaResolvePushArgs loadResolvePushData(VexaBuiltInShaderBuilder& context, Builder& builder) {
  const BasicType u32(ScalarType::U32);
  const BasicType u32x2(ScalarType::U32, 2);
  VexaMetaResolvePushArgs args;
  args.srcOffset = context.loadPushData(builder, u32x2, 0, "srcOffset");
  args.extent = context.loadPushData(builder, u32x2, 8, "extent");
  args.layer = context.loadPushData(builder, u32, 16, "layer");
  args.mask = context.loadPushData(builder, u32, 20, "mask");
  return args;
}

const char* getResolveModeName(uint32_t mode) {
  switch (mode) {
    case VK_RESOLVE_MODE_NONE: return "none";
    case VK_RESOLVE_MODE_SAMPLE_ZERO_BIT: return "sz";
    case VK_RESOLVE_MODE_AVERAGE_BIT: return "avg";
    case VK_RESOLVE_MODE_MIN_BIT: return "min";
    case VK_RESOLVE_MODE_MAX_BIT: return "max";
    default: return "unknown";
  }
}

// Joins stage, view type, format, sample count and the mode of each aspect the format has. A
// 4-sample averaged colour source ends in "_x4_color_avg"; a depth-stencil format gets both a
// depth and a stencil part, and an unknown format gets neither.
std::string getResolveShaderName(const VexaMetaResolvePipelineKey& key, const char* stage) {
  std::string name = std::string("meta_") + stage + "_resolve_" + getShaderNamePart(key.viewType) + "_" +
                     getShaderNamePart(key.format) + "_x" + std::to_string(key.samples);
  const VexaFormatInfo* info = findFormatInfo(key.format);
  const VkImageAspectFlags aspects = info ? info->aspectMask : 0;
  if (aspects & VK_IMAGE_ASPECT_COLOR_BIT)
    name += std::string("_color_") + getResolveModeName(key.mode);
  if (aspects & VK_IMAGE_ASPECT_DEPTH_BIT)
    name += std::string("_depth_") + getResolveModeName(key.mode);
  if (aspects & VK_IMAGE_ASPECT_STENCIL_BIT)
    name += std::string("_stencil_") + getResolveModeName(key.stencilMode);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return name;
}

// Emits a shader function that combines the samples of one aspect at one texel, then a call to it,
// and returns the call's result. The image load yields four components, and the arithmetic runs on
// all four; the function returns four for colour and one for depth or stencil.
SsaDef emitResolveFunction(const VexaMetaResolvePipelineKey& key, Builder& builder, SsaDef coord, SsaDef layer,
    VkImageAspectFlags aspect, VexaBuiltInShaderSink& sink) {
  const ScalarType scalar = getFormatScalarType(key.format, aspect);
  const bool colour = aspect == VK_IMAGE_ASPECT_COLOR_BIT;
  const Type valueType(BasicType(scalar, colour ? 4 : 1));
  const Type texelType(BasicType(scalar, 4));
  uint32_t mode = aspect == VK_IMAGE_ASPECT_STENCIL_BIT ? key.stencilMode : key.mode;
  // Integer texels have no average: they resolve as sample zero.
  if (mode == VK_RESOLVE_MODE_AVERAGE_BIT && scalar != ScalarType::F32)
    mode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;

  const char* aspectName = getAspectName(aspect);
  // Parameters are declared before the function begins, because beginBuiltInFunction takes their
  // definitions. Without a layer the second one stays null.
  const SsaDef coordParam = builder.add(Op::DclParam(Type(BasicType(ScalarType::U32, 2))));
  builder.add(Op::DebugName(coordParam, "coord"));
  SsaDef layerParam;
  if (layer) {
    layerParam = builder.add(Op::DclParam(Type(ScalarType::U32)));
    builder.add(Op::DebugName(layerParam, "layer"));
  }
  const VexaBuiltInFunction function = beginBuiltInFunction(builder, valueType, { coordParam, layerParam },
                                                            std::string("resolve_") + aspectName);
  const SsaDef c = builder.add(Op::ParamLoad(Type(BasicType(ScalarType::U32, 2)), function.function, coordParam));
  const SsaDef l = layer ? builder.add(Op::ParamLoad(Type(ScalarType::U32), function.function, layerParam))
                         : SsaDef();
  // The binding numbers follow the order of the resolve layout: stencil is read from binding 1,
  // colour and depth from binding 0.
  const SsaDef srv = declareImageSrv(builder, aspect == VK_IMAGE_ASPECT_STENCIL_BIT ? 1 : 0,
                                     (std::string(aspectName) + "_ms").c_str(), key.viewType, key.format, aspect,
                                     VkSampleCountFlagBits(key.samples));
  auto loadSample = [&](uint32_t index) {
    return builder.add(Op::ImageLoad(texelType, srv, SsaDef(), l, c, builder.makeConstantU32(index), SsaDef()));
  };
  SsaDef acc = loadSample(0);
  for (uint32_t i = 1; i < key.samples; i++) {
    // Modes that keep sample 0 emit no further loads. A 4-sample average emits four loads and
    // three additions.
    const bool loads = mode == VK_RESOLVE_MODE_AVERAGE_BIT || mode == VK_RESOLVE_MODE_MIN_BIT ||
                       mode == VK_RESOLVE_MODE_MAX_BIT;
    acc = addSample(builder, mode, scalar, acc, loads ? loadSample(i) : SsaDef(), sink);
  }
  if (mode == VK_RESOLVE_MODE_AVERAGE_BIT) {
    // The sample count is known at generation time, so the division becomes a constant factor.
    // Four samples of 0.2, 0.4, 0.6 and 0.8 sum to 2.0, and times 0.25 give 0.5.
    const float r = 1.0f / float(key.samples);
    acc = builder.add(Op::FMul(texelType, acc, splatConstant(builder, builder.makeConstantF32(r), texelType.getBaseType(0))));
  }
  const SsaDef value = emitFormatComponents(builder, key.format, acc);
  endBuiltInFunction(builder, function, valueType, value);

  // The operands must match the declared parameters in number and order, so the layer is added
  // only when the function has one.
  Op call = Op::FunctionCall(valueType, function.function).addOperand(coord);
  if (layer)
    call.addOperand(layer);
  return builder.add(std::move(call));
}

std::vector<uint32_t> createResolveVertexShader(const VexaMetaResolvePipelineKey& key, VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(ResolveLayoutFlags),
                                   getResolveShaderName(key, "vs"), sink);
  Builder builder;
  const VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
  const VexaMetaResolvePushArgs push = loadResolvePushData(context, builder);
  // A source without layers writes no layer index, and the draw then goes to layer 0 of the
  // attachment.
  if (isArrayedSource(key))
    context.storeBuiltInOutput(builder, BuiltIn::LayerIndex, push.layer);
  const Type f32x2(BasicType(ScalarType::F32, 2));
  // Maps the viewport position to source texels: position times extent plus offset. With an extent
  // of 64 and an offset of 16, position 0 gives 16, 0.5 gives 48 and 1 gives 80.
  const SsaDef position = builder.add(Op::FMad(f32x2, vertex.coord,
      builder.add(Op::ConvertItoF(f32x2, push.extent)), builder.add(Op::ConvertItoF(f32x2, push.srcOffset))));
  context.storeOutput(builder, 0, position, "coord");
  return context.finish(builder);
}

// Loads each aspect through its own emitted function and writes it to the matching output. Which
// outputs exist depends on the format's aspects and the key's modes, and createPipeline enables
// depth and stencil state from the same modes.
std::vector<uint32_t> createResolvePixelShader(const VexaMetaResolvePipelineKey& key, VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(ResolveLayoutFlags),
                                   getResolveShaderName(key, "ps"), sink);
  Builder builder;
  context.beginPixelShader(builder);
  const VexaMetaResolvePushArgs push = loadResolvePushData(context, builder);
  const SsaDef coordF = context.loadInput(builder, BasicType(ScalarType::F32, 2), 0, "coord", InterpolationMode(0));
  // Interpolation happens at pixel centres, so the conversion drops the half: with offset 16 and a
  // viewport as large as the extent, the first pixel gets 16.5 and loads texel 16.
  const SsaDef coord = builder.add(Op::ConvertFtoI(Type(BasicType(ScalarType::U32, 2)), coordF));
  const SsaDef layer = isArrayedSource(key) ? push.layer : SsaDef();
  const VexaFormatInfo* info = findFormatInfo(key.format);
  const VkImageAspectFlags aspects = info ? info->aspectMask : 0;

  if (aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
    const SsaDef value = emitResolveFunction(key, builder, coord, layer, VK_IMAGE_ASPECT_COLOR_BIT, sink);
    context.storeOutput(builder, 0, value, "color");
    return context.finish(builder);
  }
  // Mode 0 writes no depth output, in step with the pipeline's disabled depth writes, so the other
  // aspect can be resolved alone.
  if ((aspects & VK_IMAGE_ASPECT_DEPTH_BIT) && key.mode) {
    const SsaDef depth = emitResolveFunction(key, builder, coord, layer, VK_IMAGE_ASPECT_DEPTH_BIT, sink);
    context.storeBuiltInOutput(builder, BuiltIn::Depth, depth);
  }
  if ((aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && key.stencilMode) {
    const SsaDef stencil = emitResolveFunction(key, builder, coord, layer, VK_IMAGE_ASPECT_STENCIL_BIT, sink);
    if (!key.stencilByDiscard) {
      // Exporting the reference writes the whole stencil value in a single draw.
      context.storeBuiltInOutput(builder, BuiltIn::StencilRef, stencil);
    } else {
      // Tests the bit the current draw is to write. For a stencil of 0x05, mask 0x04 gives a
      // nonzero result and the fragment survives to set that bit, while mask 0x02 gives 0 and the
      // fragment is demoted. A demoted fragment leaves the old bit in place, so the result equals
      // the source only if the attachment's stencil was zero before. A mask of several bits could
      // not tell them apart.
      const SsaDef bit = builder.add(Op::IAnd(Type(ScalarType::U32), stencil, push.mask));
      const SsaDef lacksBit = builder.add(Op::IEq(Type(ScalarType::Bool), bit, builder.makeConstantU32(0)));
      const SsaDef merge = beginConditionalBlock(builder, lacksBit);
      builder.add(Op(OpCode::Demote, Type()));
      // Moves on to the merge block, so that whatever is emitted next lies outside the demoting
      // branch.
      builder.setCursor(merge);
    }
  }
  return context.finish(builder);
}

}  // namespace vexa
