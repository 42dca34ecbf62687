// The vertex and pixel stages of image copies by drawing, and the output
// step that the copies from buffers into images share.

#include "backend/builtin/meta_copy_image_shader.h"

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_shader_name.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "backend/builtin/meta_copy_vertex_stage.h"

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

// Both stages load the whole block. The vertex stage uses the offset, extent and layer, the pixel
// stage the layer and the stencil bit.
struct CopyImagePushArgs {
  SsaDef srcOffset;  // u32x3
  SsaDef srcExtent;  // u32x3
  SsaDef layerIndex;
  SsaDef stencilBit;
};

// Word by word: a three-component vector at byte 12 would straddle a
// 16-byte boundary, which push data laid out by the standard rules may not.
SsaDef loadCopyImageVector(Builder& builder, VexaBuiltInShaderBuilder& context, uint32_t offset,
                           const char* (&names)[3]) {
  const BasicType u32(ScalarType::U32);
  return builder.add(Op::CompositeConstruct(Type(BasicType(ScalarType::U32, 3)),
                                            context.loadPushData(builder, u32, offset, names[0]),
                                            context.loadPushData(builder, u32, offset + 4, names[1]),
                                            context.loadPushData(builder, u32, offset + 8, names[2])));
}

CopyImagePushArgs loadCopyImagePushData(Builder& builder, VexaBuiltInShaderBuilder& context) {
  const char* offsetNames[3] = {"src_offset_x", "src_offset_y", "src_offset_z"};
  const char* extentNames[3] = {"src_extent_x", "src_extent_y", "src_extent_z"};
  CopyImagePushArgs args;
  args.srcOffset = loadCopyImageVector(builder, context, 0, offsetNames);
  // Occupies bytes 12, 16 and 20. These offsets must stay in step with VexaMetaCopyImagePushData,
  // which the CPU side fills.
  args.srcExtent = loadCopyImageVector(builder, context, 12, extentNames);
  args.layerIndex = context.loadPushData(builder, BasicType(ScalarType::U32), 24, "layer_index");
  args.stencilBit = context.loadPushData(builder, BasicType(ScalarType::U32), 28, "stencil_bit");
  return args;
}

}  // namespace

// The stage must not be null, as it is appended to a string. Aspects and stencil-bit mode do not
// enter the name, so different keys can share one; it is a label, not an identity.
std::string getCopyImageShaderName(const VexaMetaCopyImageKey& key, const char* stage) {
  std::string name = std::string("meta_") + stage + "_copy_image_" + getShaderNamePart(key.viewType) + "_" +
                     getShaderNamePart(key.format);
  if (key.sampleCount > 1)
    name += "_msx" + std::to_string(key.sampleCount);
  return name;
}

std::vector<uint32_t> createCopyImageVertexShader(const VexaMetaCopyImageKey& key, uint8_t layoutFlags,
                                                  VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getCopyImageShaderName(key, "vs"),
                                   sink);
  Builder builder;
  const VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
  const CopyImagePushArgs push = loadCopyImagePushData(builder, context);
  // Sample count and view type go along because they decide the source kind, and the coordinate
  // that this stage writes has to match the one the pixel stage reads.
  return emitCopyVertexShader(builder, context, vertex, key.viewType, key.sampleCount, push.srcOffset,
                              push.srcExtent, push.layerIndex);
}

std::vector<uint32_t> createCopyImagePixelShader(const VexaMetaCopyImageKey& key, uint8_t layoutFlags,
                                                 VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getCopyImageShaderName(key, "ps"),
                                   sink);
  Builder builder;
  const SsaDef sampleId = context.beginPixelShader(builder);
  const CopyImagePushArgs push = loadCopyImagePushData(builder, context);
  const ResourceKind kind = getImageResourceKind(key.viewType, key.sampleCount);
  const VkSampleCountFlagBits samples = VkSampleCountFlagBits(key.sampleCount);
  // Depth or colour is read through one view and stencil through another, since a single view
  // cannot give a shader both depth and stencil.
  const VkImageAspectFlags mainAspects = key.aspectMask & ~VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT);
  const bool stencil = key.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT;

  // A stencil-only copy reads binding 1 alone.
  const SsaDef src = mainAspects ? declareImageSrv(builder, 0, "src", key.viewType, key.format, mainAspects, samples)
                                 : SsaDef();
  const SsaDef srcStencil = stencil ? declareImageSrv(builder, 1, "src_stencil", key.viewType, key.format,
                                                      VK_IMAGE_ASPECT_STENCIL_BIT, samples)
                                    : SsaDef();

  // The interpolated centre offset + k + 0.5 truncates to texel offset + k.
  const uint32_t n = getCoordinateCount(kind);
  // With a source offset of 16, the fourth pixel receives 19.5 and fetches texel 19. The half
  // keeps the value well away from both neighbouring integers, so small interpolation errors do
  // not change the texel.
  const SsaDef coord = context.loadInput(builder, BasicType(ScalarType::F32, n), 0, "coord", InterpolationMode(0));
  const SsaDef texel = builder.add(Op::ConvertFtoI(Type(BasicType(ScalarType::U32, n)), coord));
  // Null for kinds without layers, whose load takes no layer operand.
  const SsaDef layer = irkit::ir::isArrayedResource(kind) ? push.layerIndex : SsaDef();
  // Each sample of the destination takes the same sample of the source.
  const bool multisampled = irkit::ir::isMultisampledResource(kind);
  // Multisampled images have no mip chain and are addressed by sample, the others by mip level 0
  // of the view, so exactly one of the two operands is set. Reading the sample index also makes
  // the pixel stage run once per sample.
  const SsaDef mip = multisampled ? SsaDef() : builder.makeConstantU32(0);
  const SsaDef sample = multisampled ? sampleId : SsaDef();

  // Stays null in a stencil-only copy, where emitCopyOutputs does not touch it.
  SsaDef value;
  if (mainAspects) {
    // The scalar type comes from the destination format. The depth and colour pairs that may meet
    // here, such as D16_UNORM and R16_UNORM, both load as floats.
    const Type texelType(BasicType(getFormatScalarType(key.format, mainAspects), 4));
    const SsaDef loaded = builder.add(Op::ImageLoad(texelType, src, mip, layer, texel, sample, SsaDef()));
    value = emitFormatComponents(builder, key.format, loaded);
  }
  SsaDef stencilValue;
  if (stencil) {
    const SsaDef loaded = builder.add(
        Op::ImageLoad(Type(BasicType(ScalarType::U32, 4)), srcStencil, mip, layer, texel, sample, SsaDef()));
    // Stencil arrives in the first component of the loaded vector.
    stencilValue = extractComponent(builder, loaded, 0);
  }
  // A null bit selects the stencil export, so the pushed value is passed on only in stencil-bit
  // mode.
  emitCopyOutputs(builder, context, key.aspectMask, value, stencilValue,
                  key.stencilBitMode ? push.stencilBit : SsaDef());
  return context.finish(builder);
}

void emitCopyOutputs(Builder& builder, VexaBuiltInShaderBuilder& context, VkImageAspectFlags aspectMask,
                     SsaDef value, SsaDef stencil, SsaDef stencilBit) {
  // Neither depth nor stencil means colour, which needs one output and no built-ins.
  if (!(aspectMask & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT))) {
    context.storeOutput(builder, 0, value, "color");
    return;
  }
  if (aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT)
    context.storeBuiltInOutput(builder, BuiltIn::Depth, value);
  if (!(aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT))
    return;
  // The device can export stencil: one draw writes all eight bits, and the exported value replaces
  // the pipeline's fixed reference.
  if (!stencilBit) {
    context.storeBuiltInOutput(builder, BuiltIn::StencilRef, stencil);
    return;
  }
  // Fragments whose source lacks the bit leave the stencil alone; the
  // others pass and the pipeline sets the bit under its write mask.
  const Type u32(ScalarType::U32);
  // For source stencil 0x05, the draw for bit 0x04 yields 4 and keeps the fragment, while the draw
  // for bit 0x02 yields 0 and discards it. A discarded fragment does not clear the bit, so a bit
  // already set in the destination stays set.
  const SsaDef masked = builder.add(Op::IAnd(u32, stencil, stencilBit));
  const SsaDef isClear = builder.add(Op::IEq(Type(ScalarType::Bool), masked, builder.makeConstantU32(0)));
  const SsaDef merge = beginConditionalBlock(builder, isClear);
  builder.add(Op(OpCode::Demote, Type()));
  // Moves out of the conditional block, so that whatever is emitted next runs for the kept
  // fragments too.
  builder.setCursor(merge);
}

}  // namespace vexa
