// The vertex stage shared by every blit pipeline and the pixel stages of
// single-sampled sources and of resolving blits. The vertex stage maps the
// destination rectangle linearly onto the source rectangle, so a source
// rectangle given from high to low mirrors the image.

#include "backend/builtin/meta_blit_shaders.h"

#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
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
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

// Components of the source coordinate, without the array layer.
uint32_t blitCoordComponents(ResourceKind kind) {
  // The vertex stage writes a coordinate of this width and the sampled pixel stage reads one, so
  // both must take it from here.
  switch (kind) {
    case ResourceKind::Image2D:
    case ResourceKind::Image2DArray:
    case ResourceKind::Image2DMS:
    case ResourceKind::Image2DMSArray:
      return 2;
    case ResourceKind::ImageCube:
    case ResourceKind::ImageCubeArray:
    case ResourceKind::Image3D:
      return 3;
    // One-dimensional images, arrayed or not, end up here.
    default:
      return 1;
  }
}

// The sample count matters as much as the view type: a 2D view with more than one sample is a
// different kind, read by texel instead of through a sampler.
ResourceKind blitSourceKind(const VexaMetaBlitPipelineKey& key) {
  return getImageResourceKind(key.viewType, key.srcSamples);
}

BasicType f32Vector(uint32_t n) {
  return BasicType(ScalarType::F32, n);
}

// Both stages declare the source through this function, so its binding, kind and aspect cannot
// differ between them.
SsaDef declareBlitSource(Builder& builder, const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect) {
  return declareImageSrv(builder, 0, "srcImage", key.viewType, key.format, aspect,
                         VkSampleCountFlagBits(key.srcSamples));
}

}  // namespace

// Loads the same block in either stage. The byte offsets have to match VexaMetaBlitPushData, whose
// size the pipeline layout reserves: coord0 takes bytes 0 to 11, coord1 12 to 23, and the three
// single words follow at 24, 28 and 32.
VexaMetaBlitPushArgs loadBlitPushData(Builder& builder, VexaBuiltInShaderBuilder& context) {
  // Whole words: a three-component vector at byte 12 would straddle a
  // 16-byte boundary, which push data laid out by the standard rules may
  // not.
  const BasicType u32(ScalarType::U32);
  const Type u32x3(BasicType(ScalarType::U32, 3));
  VexaMetaBlitPushArgs args;
  args.coord0 = builder.add(Op::CompositeConstruct(u32x3, context.loadPushData(builder, u32, 0, "coord0_x"),
      context.loadPushData(builder, u32, 4, "coord0_y"), context.loadPushData(builder, u32, 8, "coord0_z")));
  args.coord1 = builder.add(Op::CompositeConstruct(u32x3, context.loadPushData(builder, u32, 12, "coord1_x"),
      context.loadPushData(builder, u32, 16, "coord1_y"), context.loadPushData(builder, u32, 20, "coord1_z")));
  // Used by the sampled pixel stage alone; multisampled sources are loaded without a sampler.
  args.filter = context.loadHeapSampler(builder, 24, "filter");
  args.layerIndex = context.loadPushData(builder, BasicType(ScalarType::U32), 28, "layerIndex");
  args.layerCount = context.loadPushData(builder, BasicType(ScalarType::U32), 32, "layerCount");
  return args;
}

// The destination count comes before the source count, and the mode follows only a multisampled
// source. Thus 4 samples to 1 with linear filtering ends in _msx4_linear, while 1 to 4 ends in
// plain _msx4. Single-sampled keys that differ in mode alone share a name, as
// createBlitPixelShader ignores the mode for them.
std::string getBlitShaderName(const VexaMetaBlitPipelineKey& key, const char* stage) {
  std::string name = std::string("meta_") + stage + "_blit_" + getShaderNamePart(key.viewType) + "_" +
                     getShaderNamePart(key.format);
  if (key.dstSamples > 1)
    name += "_msx" + std::to_string(key.dstSamples);
  if (key.srcSamples > 1) {
    name += "_msx" + std::to_string(key.srcSamples);
    switch (key.mode) {
      case VexaMetaBlitMode::Nearest: name += "_nearest"; break;
      case VexaMetaBlitMode::Linear: name += "_linear"; break;
      case VexaMetaBlitMode::Resolve: name += "_resolve"; break;
    }
  }
  return name;
}

// Stencil is masked off, so a combined depth-stencil format yields the depth bit alone and
// storeBlitOutput can compare for equality. The result is 0 for stencil-only and unknown formats,
// which createPipeline refuses.
VkImageAspectFlags getBlitAspect(VkFormat format) {
  const VexaFormatInfo* info = findFormatInfo(format);
  return info ? info->aspectMask & (VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_DEPTH_BIT) : 0;
}

// Cube faces become array layers. createPipeline throws on cube view types, so a key has to carry
// the converted type.
VkImageViewType getBlitSourceViewType(VkImageViewType viewType) {
  return viewType == VK_IMAGE_VIEW_TYPE_CUBE || viewType == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY
             ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
             : viewType;
}

bool isIntegerBlitFormat(VkFormat format, VkImageAspectFlags aspect) {
  const ScalarType type = getFormatScalarType(format, aspect);
  return type == ScalarType::I32 || type == ScalarType::U32;
}

VexaMetaBlitPixelInputs beginBlitPixelShader(Builder& builder, VexaBuiltInShaderBuilder& context,
                                             const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect) {
  // The entry point must exist before anything is declared, so the source and the push data come
  // after it.
  context.beginPixelShader(builder);
  VexaMetaBlitPixelInputs inputs;
  inputs.src = declareBlitSource(builder, key, aspect);
  inputs.args = loadBlitPushData(builder, context);
  return inputs;
}

// The null def means the image has no layers, which ImageLoad accepts. The cast gives the layer
// the signed type of the texel coordinates.
SsaDef emitBlitLoadLayer(Builder& builder, const VexaMetaBlitPipelineKey& key, const VexaMetaBlitPushArgs& args) {
  return blitSourceKind(key) == ResourceKind::Image2DMSArray
             ? builder.add(Op::Cast(Type(ScalarType::I32), args.layerIndex))
             : SsaDef();
}

void storeBlitOutput(Builder& builder, VexaBuiltInShaderBuilder& context, VkFormat format,
                     VkImageAspectFlags aspect, SsaDef texel) {
  // A scalar for depth, four components for colour; an unknown format gives the null def.
  const SsaDef out = emitFormatComponents(builder, format, texel);
  if (aspect == VK_IMAGE_ASPECT_DEPTH_BIT)
    context.storeBuiltInOutput(builder, BuiltIn::Depth, out);
  else
    context.storeOutput(builder, 0, out, "color");
}

// Emits the destination layer and a source coordinate at location 0. The coordinate is in texels
// for multisampled sources and normalised for the rest, and each pixel stage relies on the form
// meant for its kind.
std::vector<uint32_t> createBlitVertexShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                             uint8_t layoutFlags, VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getBlitShaderName(key, "vs"), sink);
  Builder builder;
  const VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
  const SsaDef src = declareBlitSource(builder, key, aspect);
  const VexaMetaBlitPushArgs args = loadBlitPushData(builder, context);
  const ResourceKind kind = blitSourceKind(key);
  const uint32_t n = blitCoordComponents(kind);
  const Type f32(ScalarType::F32);
  const Type f32n(f32Vector(n));

  // A 3D source draws all destination layers as instances of one draw.
  const SsaDef layer = kind == ResourceKind::Image3D ? vertex.instanceId : args.layerIndex;
  // Other kinds write the pushed layer, so one draw fills one layer. The pixel stage reads the
  // source at that same index, which pairs source layer i with destination layer i.
  context.storeBuiltInOutput(builder, BuiltIn::LayerIndex, layer);

  // The centre of the drawn layer as a fraction of the layer count.
  const SsaDef z = builder.add(Op::FDiv(f32,
      builder.add(Op::FAdd(f32, builder.add(Op::ConvertItoF(f32, layer)), builder.makeConstantF32(0.5f))),
      builder.add(Op::ConvertItoF(f32, args.layerCount))));
  // Appending z and then cutting to n components serves every kind: 1D keeps x, 2D keeps x and y,
  // and 3D also keeps z. For layer 1 of 4, z is 1.5 / 4 = 0.375, which in a source range of 0 to 8
  // lands at depth 3.
  const SsaDef t = extractComponents(builder, emitConcat(builder, vertex.coord, z), 0, n);
  const SsaDef c0 = builder.add(Op::ConvertItoF(f32n, extractComponents(builder, args.coord0, 0, n)));
  const SsaDef c1 = builder.add(Op::ConvertItoF(f32n, extractComponents(builder, args.coord1, 0, n)));
  // The subtraction is done on floats because a mirrored rectangle has c1 below c0, which would
  // wrap in the unsigned push values. From 64 to 0, t = 0.25 gives 64 - 16 = 48; in a source 128
  // texels wide that is normalised to 0.375.
  SsaDef position = builder.add(Op::FMad(f32n, t, builder.add(Op::FSub(f32n, c1, c0)), c0));

  // Multisampled sources are read by texel, the others sampled at
  // normalised coordinates of mip 0 of the view.
  if (!irkit::ir::isMultisampledResource(kind)) {
    const BasicType u32n(ScalarType::U32, n);
    // The query returns a struct of the size, n components wide, and the layer count. Only the
    // size is used, as layers are never normalised.
    const SsaDef size = builder.add(Op(OpCode::ImageQuerySize,
        Type().addStructMember(u32n).addStructMember(BasicType(ScalarType::U32)))
        .addOperand(src).addOperand(builder.makeConstantU32(0)));
    const SsaDef extent = builder.add(Op::CompositeExtract(Type(u32n), size, builder.makeConstantU32(0)));
    position = builder.add(Op::FDiv(f32n, position, builder.add(Op::ConvertItoF(f32n, extent))));
  }
  context.storeOutput(builder, 0, position, "coord");
  return context.finish(builder);
}

// Filtering is left to the sampler named in the push data, so one pipeline serves both nearest and
// linear blits of a single-sampled source.
std::vector<uint32_t> createBlitSampledPixelShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                                   uint8_t layoutFlags, VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getBlitShaderName(key, "ps"), sink);
  Builder builder;
  const auto [src, args] = beginBlitPixelShader(builder, context, key, aspect);
  const ResourceKind kind = blitSourceKind(key);
  const uint32_t n = blitCoordComponents(kind);
  const SsaDef coord = context.loadInput(builder, f32Vector(n), 0, "coord", InterpolationMode(0));
  // Sampling takes the layer as a float, unlike the integer layer of emitBlitLoadLayer. A 3D
  // source is not arrayed: its depth is already the third coordinate.
  const SsaDef layer = irkit::ir::isArrayedResource(kind)
                           ? builder.add(Op::ConvertItoF(Type(ScalarType::F32), args.layerIndex))
                           : SsaDef();

  const Type texelType(BasicType(getFormatScalarType(key.format, aspect), 4));
  // Operands go by position, so unused slots need an explicit null def. The constant 0 is the
  // explicit level of detail, which keeps the sample on mip 0 of the view.
  const SsaDef texel = builder.add(Op(OpCode::ImageSample, texelType)
      .addOperand(src).addOperand(args.filter).addOperand(layer).addOperand(coord).addOperand(SsaDef())
      .addOperand(builder.makeConstantF32(0.0f)).addOperand(SsaDef()).addOperand(SsaDef())
      .addOperand(SsaDef()).addOperand(SsaDef()).addOperand(SsaDef()));
  storeBlitOutput(builder, context, key.format, aspect, texel);
  return context.finish(builder);
}

// Averages all samples of one texel for each pixel, without filtering between texels.
std::vector<uint32_t> createBlitResolvePixelShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                                   uint8_t layoutFlags, VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getBlitShaderName(key, "ps"), sink);
  Builder builder;
  const auto [src, args] = beginBlitPixelShader(builder, context, key, aspect);
  const SsaDef coord = context.loadInput(builder, f32Vector(2), 0, "coord", InterpolationMode(0));
  // The coordinate is in texels here, and the conversion drops the fraction: a pixel centre at
  // 10.5 reads texel 10. In a mirrored blit from 64 to 0 at equal size, the first pixel gets 63.5
  // and reads texel 63.
  const SsaDef texel = builder.add(Op::ConvertFtoI(Type(BasicType(ScalarType::I32, 2)), coord));
  const SsaDef layer = emitBlitLoadLayer(builder, key, args);

  // Integer texels are not averaged: they take sample 0 alone, and the weighting below is skipped,
  // as a float weight would not fit their type.
  const ScalarType scalar = getFormatScalarType(key.format, aspect);
  const Type texelType(BasicType(scalar, 4));
  // The loop over the samples is unrolled here: one load per sample.
  const uint32_t samples = scalar == ScalarType::F32 ? key.srcSamples : 1;
  SsaDef sum;
  for (uint32_t s = 0; s < samples; s++) {
    const SsaDef value = builder.add(
        Op::ImageLoad(texelType, src, SsaDef(), layer, texel, builder.makeConstantU32(s), SsaDef()));
    // The first load seeds the sum, so no zero constant is added.
    sum = sum ? builder.add(Op::FAdd(texelType, sum, value)) : value;
  }
  if (samples > 1) {
    // With 4 samples of 1, 0, 0 and 1 the sum is 2 and the weight 0.25, giving 0.5.
    const SsaDef weight = builder.makeConstantF32(1.0f / float(samples));
    sum = builder.add(Op::FMul(texelType, sum, emitBroadcast(builder, BasicType(scalar, 4), weight)));
  }
  storeBlitOutput(builder, context, key.format, aspect, sum);
  return context.finish(builder);
}

// The sample count is tested before the mode, so a single-sampled source is sampled even if its
// key says Resolve. Nearest and Linear share the last generator, which tells them apart itself.
std::vector<uint32_t> createBlitPixelShader(const VexaMetaBlitPipelineKey& key, VkImageAspectFlags aspect,
                                            uint8_t layoutFlags, VexaBuiltInShaderSink& sink) {
  if (key.srcSamples == 1)
    return createBlitSampledPixelShader(key, aspect, layoutFlags, sink);
  if (key.mode == VexaMetaBlitMode::Resolve)
    return createBlitResolvePixelShader(key, aspect, layoutFlags, sink);
  return createBlitMultisamplePixelShader(key, aspect, layoutFlags, sink);
}

}  // namespace vexa
