// The upload draw of a buffer into an image: the shared copy vertex stage
// hands each pixel its position in the buffer's packed layout, and the
// pixel stage fetches that element, decodes it by the image data's format
// and writes colour, depth or stencil.

#include <utility>

#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_shader_name.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "backend/builtin/meta_copy_buffer_image_shaders.h"
#include "backend/builtin/meta_copy_image_shader.h"
#include "backend/builtin/meta_copy_vertex_stage.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::InterpolationMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

// Push data as loaded in a shader. The vertex stage uses srcOffset, dstExtent and layerIndex; the
// pixel stage uses srcExtent, stencilBit and, for layered views, layerIndex.
struct UploadPushArgs {
  SsaDef srcOffset;
  SsaDef srcExtent;
  SsaDef dstExtent;
  SsaDef layerIndex;
  SsaDef stencilBit;
};

// The byte offsets repeat the field order of VexaMetaCopyBufferToImagePushData: 0, 12, 20, 32 and
// 36. The assertion on that struct checks its size alone, so a reordered field must be moved here
// by hand.
UploadPushArgs loadUploadPushData(Builder& builder, VexaBuiltInShaderBuilder& context) {
  const BasicType u32(ScalarType::U32);
  UploadPushArgs args;
  args.srcOffset = context.loadPushData(builder, BasicType(ScalarType::U32, 3), 0, "src_offset");
  args.srcExtent = context.loadPushData(builder, BasicType(ScalarType::U32, 2), 12, "src_extent");
  args.dstExtent = context.loadPushData(builder, BasicType(ScalarType::U32, 3), 20, "dst_extent");
  args.layerIndex = context.loadPushData(builder, u32, 32, "layer_index");
  args.stencilBit = context.loadPushData(builder, u32, 36, "stencil_bit");
  return args;
}

// What a decoded element writes: colour, or depth and/or stencil.
struct DecodedElement {
  // A member left null means the data has no such part; storeUploadOutputs relies on that to drop
  // a depth or stencil aspect.
  SsaDef colour;
  SsaDef depth;
  SsaDef stencil;
};

// Takes an unsigned field out of a word: from 0x80FFFFFF, offset 24 and width 8 give 0x80, and
// offset 0 and width 24 give 0xFFFFFF.
SsaDef bitField(Builder& builder, SsaDef value, uint32_t offset, uint32_t width) {
  return builder.add(Op::UBitExtract(Type(ScalarType::U32), value, builder.makeConstantU32(offset),
                                     builder.makeConstantU32(width)));
}

// Fields read from bit 0 up; red and blue exchanged for the formats whose
// red sits in the high bits.
SsaDef unpackColour16(Builder& builder, SsaDef value, VkFormat format) {
  const bool oneBitAlpha = format == VK_FORMAT_A1R5G5B5_UNORM_PACK16 || format == VK_FORMAT_A1B5G5R5_UNORM_PACK16;
  const uint32_t widths565[] = {5, 6, 5};
  const uint32_t widths1555[] = {5, 5, 5, 1};
  const uint32_t* widths = oneBitAlpha ? widths1555 : widths565;
  const uint32_t count = oneBitAlpha ? 4 : 3;
  const Type f32(ScalarType::F32);
  SsaDef fields[4];
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t width = widths[i];
    // Divides by the field's largest value, 2^width - 1, so that a full field becomes 1.0: 31 for
    // five bits, 63 for six, 1 for the alpha bit.
    const float scale = width == 5 ? 1.0f / 31.0f : width == 6 ? 1.0f / 63.0f : 1.0f;
    const SsaDef field = builder.add(Op::ConvertItoF(f32, bitField(builder, value, offset, width)));
    fields[i] = builder.add(Op::FMul(f32, field, builder.makeConstantF32(scale)));
    offset += width;
  }
  // The R5G6B5 word 0xF800 reads as fields 0, 0 and 1.0, and the exchange turns that into (1, 0,
  // 0), pure red. The B5G6R5 and A1B5G5R5 layouts have red in the low bits and are in order
  // already.
  if (format == VK_FORMAT_R5G6B5_UNORM_PACK16 || format == VK_FORMAT_A1R5G5B5_UNORM_PACK16)
    std::swap(fields[0], fields[2]);
  SsaDef colour = fields[0];
  for (uint32_t i = 1; i < count; i++)
    colour = emitConcat(builder, colour, fields[i]);
  return colour;
}

// The element t has four components whose scalar type comes from key.bufferFormat, so that format
// must suit the case taken here: integer words where bits are extracted or reinterpreted, floats
// for A8. The x and y helpers emit an extraction only when called.
DecodedElement decodeElement(Builder& builder, const VexaMetaCopyBufferToImageKey& key, SsaDef t) {
  const auto x = [&] { return extractComponent(builder, t, 0); };
  const auto y = [&] { return extractComponent(builder, t, 1); };
  DecodedElement result;
  switch (key.imageFormat) {
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
    case VK_FORMAT_B5G6R5_UNORM_PACK16:
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
    case VK_FORMAT_A1B5G5R5_UNORM_PACK16:
      result.colour = unpackColour16(builder, x(), key.imageFormat);
      break;
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
    case VK_FORMAT_A2R10G10B10_SNORM_PACK32:
      // Exchanges components 0 and 2. If the buffer view reads the bytes of a B8G8R8A8 texel as
      // (blue, green, red, alpha), the result is (red, green, blue, alpha). The type is taken from
      // t, so it follows whatever scalar the view yields.
      result.colour = builder.add(Op::CompositeConstruct(Type(getValueType(builder, t)), extractComponent(builder, t, 2),
                                                         extractComponent(builder, t, 1), x(),
                                                         extractComponent(builder, t, 3)));
      break;
    case VK_FORMAT_D16_UNORM:
      result.depth = emitUnormDepthDecode(builder, x(), 16);
      break;
    case VK_FORMAT_X8_D24_UNORM_PACK32:
      // The upper eight bits of this format are unused and may hold anything, so they are cut off
      // before the word is scaled to a depth.
      result.depth = emitUnormDepthDecode(builder, bitField(builder, x(), 0, 24), 24);
      break;
    case VK_FORMAT_D32_SFLOAT:
      // Reinterprets the bits rather than converting the number: 0x3F800000 becomes 1.0.
      result.depth = builder.add(Op::Cast(Type(ScalarType::F32), x()));
      break;
    case VK_FORMAT_S8_UINT:
      result.stencil = x();
      break;
    case VK_FORMAT_D16_UNORM_S8_UINT:
      // Depth and stencil arrive as two components of the element here, whereas D24_UNORM_S8_UINT
      // has both in one word.
      result.depth = emitUnormDepthDecode(builder, x(), 16);
      result.stencil = y();
      break;
    case VK_FORMAT_D24_UNORM_S8_UINT:
      // The word 0x80FFFFFF gives depth 1.0 from its low 24 bits and stencil 128 from its high
      // eight.
      result.depth = emitUnormDepthDecode(builder, bitField(builder, x(), 0, 24), 24);
      result.stencil = bitField(builder, x(), 24, 8);
      break;
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      result.depth = builder.add(Op::Cast(Type(ScalarType::F32), x()));
      result.stencil = y();
      break;
    case VK_FORMAT_A8_UNORM: {
      const SsaDef zero = builder.makeConstantF32(0.0f);
      // The buffer's single channel is the alpha, so it moves from the first component to the last
      // and the colour is zero.
      result.colour = builder.add(Op::CompositeConstruct(Type(BasicType(ScalarType::F32, 4)), zero, zero, zero, x()));
      break;
    }
    default:
      // For data whose components the buffer view already delivers in order.
      result.colour = emitFormatComponents(builder, key.renderTargetFormat, t);
      break;
  }
  return result;
}

// Colour at location 0; else depth, and stencil exported or, in the
// bit-by-bit pass, the fragment discarded where the stencil lacks the
// draw's bit (the pipeline's reference writes it where it is set).
void storeUploadOutputs(Builder& builder, VexaBuiltInShaderBuilder& context, const VexaMetaCopyBufferToImageKey& key,
                        const DecodedElement& element, SsaDef stencilBit) {
  constexpr VkImageAspectFlags DepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
  // One depth or stencil bit in the mask is enough to rule out a colour output.
  if (!(key.aspectMask & DepthStencil)) {
    emitCopyOutputs(builder, context, VK_IMAGE_ASPECT_COLOR_BIT,
                    emitFormatComponents(builder, key.renderTargetFormat, element.colour), SsaDef(), SsaDef());
    return;
  }
  // Data that holds no depth or no stencil leaves that aspect alone.
  VkImageAspectFlags aspects = 0;
  // S8_UINT data drawn with both aspects in the mask passes on stencil alone, since its depth is
  // null.
  if ((key.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) && element.depth)
    aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if ((key.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) && element.stencil)
    aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  // With no aspect left, no output is emitted. The stencil bit is passed on only in the bit-by-bit
  // mode, and its being null selects the export. In that mode a stencil of 5 survives the draws
  // for bits 0 and 2 and is discarded in the others.
  if (aspects)
    emitCopyOutputs(builder, context, aspects, element.depth, element.stencil,
                    key.stencilBitMode ? stencilBit : SsaDef());
}

// The kinds whose layer is separate from the texel coordinate and must be added to the buffer
// position. 3D images are not among them: their slice is the third coordinate.
bool isLayered(ResourceKind kind) {
  return kind == ResourceKind::Image1DArray || kind == ResourceKind::Image2DArray ||
         kind == ResourceKind::Image2DMSArray || kind == ResourceKind::ImageCubeArray;
}

}  // namespace

// The name leaves out the render target format, buffer format, aspects and stencil mode, so
// different keys can share one; it serves as a label, not as an identity.
std::string getCopyBufferToImageShaderName(const VexaMetaCopyBufferToImageKey& key, const char* stage) {
  std::string name = "meta_";
  if (stage)
    name += stage;
  name += "_copy_buffer_to_image_" + getShaderNamePart(key.viewType) + "_" + getShaderNamePart(key.imageFormat);
  if (key.sampleCount > 1)
    name += "_msx" + std::to_string(key.sampleCount);
  return name;
}

std::vector<uint32_t> createCopyBufferToImageVertexShader(const VexaMetaCopyBufferToImageKey& key,
                                                          uint8_t layoutFlags, VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getCopyBufferToImageShaderName(key, "vs"),
                                   sink);
  Builder builder;
  const VexaBuiltInFullscreenVertex vertex = context.beginFullscreenVertexShader(builder);
  const UploadPushArgs push = loadUploadPushData(builder, context);
  // View type and sample count go in so that the position handed on has as many components as the
  // pixel stage, which derives its count from the same two key fields, loads at location 0.
  return emitCopyVertexShader(builder, context, vertex, key.viewType, key.sampleCount, push.srcOffset, push.dstExtent,
                              push.layerIndex);
}

std::vector<uint32_t> createCopyBufferToImagePixelShader(const VexaMetaCopyBufferToImageKey& key,
                                                         uint8_t layoutFlags, VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getCopyBufferToImageShaderName(key, "ps"),
                                   sink);
  Builder builder;
  context.beginPixelShader(builder);
  const UploadPushArgs push = loadUploadPushData(builder, context);
  const SsaDef buf = declareBufferSrv(builder, 0, "buf", key.bufferFormat);

  const ResourceKind kind = getImageResourceKind(key.viewType, key.sampleCount);
  const uint32_t n = getCoordinateCount(kind);
  const SsaDef coord = context.loadInput(builder, BasicType(ScalarType::F32, n), 0, "coord", InterpolationMode(0));
  // Interpolated positions fall on pixel centres, and truncation gives the texel: the third pixel
  // from a source offset of 16 arrives as 18.5 and reads element 18 of its row.
  const SsaDef texel = builder.add(Op::ConvertFtoI(Type(BasicType(ScalarType::U32, n)), coord));
  // Rows and slices are stepped by the pushed source extent, not by the size drawn. With 64
  // elements a row and 32 rows a slice, texel (3, 2) of layer 1 is element 3 + 2 * 64 + 2048 =
  // 2179.
  const SsaDef index = emitLinearIndex(builder, texel, isLayered(kind) ? push.layerIndex : SsaDef(), push.srcExtent);
  // The colour aspect applies even to depth or stencil data, because what is loaded is an element
  // of the texel buffer and not the image's own format.
  const ScalarType scalar = getFormatScalarType(key.bufferFormat, VK_IMAGE_ASPECT_COLOR_BIT);
  // Loads four components whatever the format has; Vulkan fills missing ones with 0, and a missing
  // alpha with 1, so decodeElement may extract any of them.
  const SsaDef t = builder.add(Op(OpCode::BufferLoad, Type(BasicType(scalar, 4)))
                                   .addOperand(buf).addOperand(index).addOperand(uint64_t(0)));

  const DecodedElement element = decodeElement(builder, key, t);
  storeUploadOutputs(builder, context, key, element, push.stencilBit);
  return context.finish(builder);
}

}  // namespace vexa
