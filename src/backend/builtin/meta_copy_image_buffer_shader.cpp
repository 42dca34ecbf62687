// The read-back of an image into a buffer by compute: one invocation per
// texel loads it (depth and colour through one view, or depth as words a
// transfer copied out; stencil through a second view), encodes it into the
// buffer's element and stores it at its place in the packed layout.

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_shader_name.h"
#include "backend/builtin/builtin_vector_ops.h"
#include "backend/builtin/meta_copy_buffer_image_shaders.h"
#include "backend/builtin/meta_copy_vertex_stage.h"
#include "backend/memory/format_info.h"
#include "util/format.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ResourceKind;
using irkit::ir::RoundMode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

// round-to-nearest-even(clamp(value * (2^bits - 1), 0, 2^bits - 1)): a
// truncating conversion would read every depth not exactly representable
// one step low, and each write-back would lower it again.
SsaDef encodeUnorm(Builder& builder, SsaDef value, uint32_t bits) {
  const Type f32(ScalarType::F32);
  // 16 bits give 65535, so 0.5 scales to 32767.5 and rounds to the even 32768. Even at 24 bits the
  // maximum, 16777215, is exact in a 32-bit float.
  const float max = float((1u << bits) - 1u);
  const SsaDef scaled = builder.add(Op::FMul(f32, value, builder.makeConstantF32(max)));
  // Clamping comes before the conversion because converting a float outside the integer's range
  // has no defined result.
  const SsaDef low = builder.add(Op::FMax(f32, scaled, builder.makeConstantF32(0.0f)));
  const SsaDef clamped = builder.add(Op::FMin(f32, low, builder.makeConstantF32(max)));
  const SsaDef rounded = builder.add(Op::FRound(f32, clamped, RoundMode::NearestEven));
  return builder.add(Op::ConvertFtoI(Type(ScalarType::U32), rounded));
}

// A bit range within a 16-bit texel, with the offset counted from the least significant bit.
struct PackedField {
  uint32_t offset;
  uint32_t width;
};

// Red, green, blue and, for the one-bit-alpha formats, alpha.
uint32_t packedFields(VkFormat format, PackedField (&fields)[4]) {
  // Vulkan names packed formats from the highest bits down, so R5G6B5 has red at bit 11 while
  // B5G6R5 has it at bit 0. The array is indexed by component, not by position, and a return of 0
  // tells the caller that the format is not packed here.
  switch (format) {
    case VK_FORMAT_R5G6B5_UNORM_PACK16:
      fields[0] = {11, 5}; fields[1] = {5, 6}; fields[2] = {0, 5};
      return 3;
    case VK_FORMAT_B5G6R5_UNORM_PACK16:
      fields[0] = {0, 5}; fields[1] = {5, 6}; fields[2] = {11, 5};
      return 3;
    case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
      fields[0] = {10, 5}; fields[1] = {5, 5}; fields[2] = {0, 5}; fields[3] = {15, 1};
      return 4;
    case VK_FORMAT_A1B5G5R5_UNORM_PACK16:
      fields[0] = {0, 5}; fields[1] = {5, 5}; fields[2] = {10, 5}; fields[3] = {15, 1};
      return 4;
    default:
      return 0;
  }
}

// Quantises each component to its own width and inserts it at its offset. In R5G6B5, red 1, green
// 0 and blue 1 become 31 << 11 | 31, or 0xF81F. Starting from zero keeps the bits above the texel
// clear.
SsaDef packColour16(Builder& builder, SsaDef value, uint32_t count, const PackedField (&fields)[4]) {
  const Type u32(ScalarType::U32);
  SsaDef packed = builder.makeConstantU32(0);
  for (uint32_t i = 0; i < count; i++) {
    const SsaDef q = encodeUnorm(builder, extractComponent(builder, value, i), fields[i].width);
    packed = builder.add(Op::IBitInsert(u32, packed, q, builder.makeConstantU32(fields[i].offset),
                                        builder.makeConstantU32(fields[i].width)));
  }
  return packed;
}

// Widens one or two values to the four-component vector that the buffer store takes; components
// the buffer format lacks are ignored by the store. Nothing is converted here, so x and y must
// already be of the given scalar type.
SsaDef element4(Builder& builder, ScalarType scalar, SsaDef x, SsaDef y = SsaDef()) {
  const SsaDef zero = builder.makeConstantZero(Type(scalar));
  return builder.add(Op::CompositeConstruct(Type(BasicType(scalar, 4)), x, y ? y : zero, zero, zero));
}

// v: the loaded depth or colour texel (null without such an aspect); s:
// the loaded stencil texel (null without stencil); depthBits: the depth as
// 24-bit unsigned-normalised bits where it came as words, which D24 data
// takes unchanged (a float encode of 24 bits in 32-bit floats may miss by
// one).
SsaDef encodeElement(Builder& builder, const VexaMetaCopyImageToBufferKey& key, SsaDef v, SsaDef s,
                     SsaDef depthBits, ScalarType bufferScalar) {
  // Lambdas, so that an extraction is emitted only by the case that needs it: v is null for a
  // stencil-only format and s is null for one without stencil.
  const auto d24 = [&] { return depthBits ? depthBits : encodeUnorm(builder, extractComponent(builder, v, 0), 24); };
  const auto vx = [&] { return extractComponent(builder, v, 0); };
  const auto sx = [&] { return extractComponent(builder, s, 0); };
  const Type u32(ScalarType::U32);
  PackedField fields[4] = {};
  // Packed colour is settled before the switch, which therefore has no cases for these formats.
  if (const uint32_t count = packedFields(key.imageFormat, fields))
    return element4(builder, bufferScalar, packColour16(builder, v, count, fields));
  switch (key.imageFormat) {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32:
    case VK_FORMAT_A2R10G10B10_SNORM_PACK32:
      // The buffer view has red in its lowest bits where the data has blue, so the texel (r, g, b,
      // a) is stored as (b, g, r, a).
      return builder.add(Op::CompositeConstruct(Type(getValueType(builder, v)), extractComponent(builder, v, 2),
                                                extractComponent(builder, v, 1), vx(),
                                                extractComponent(builder, v, 3)));
    case VK_FORMAT_D16_UNORM:
      return element4(builder, bufferScalar, encodeUnorm(builder, vx(), 16));
    case VK_FORMAT_X8_D24_UNORM_PACK32:
      return element4(builder, bufferScalar, d24());
    case VK_FORMAT_D32_SFLOAT:
      // The float's bits go out unchanged, 1.0 as 0x3F800000, so there is no rounding and no clamp
      // to 0..1.
      return element4(builder, bufferScalar, builder.add(Op::Cast(u32, vx())));
    case VK_FORMAT_S8_UINT:
      return element4(builder, bufferScalar, sx());
    case VK_FORMAT_D16_UNORM_S8_UINT:
      return element4(builder, bufferScalar, encodeUnorm(builder, vx(), 16), sx());
    case VK_FORMAT_D24_UNORM_S8_UINT:
      // Stencil goes into the top byte above the 24 depth bits: depth 0xABCDEF with stencil 0x12
      // gives 0x12ABCDEF.
      return element4(builder, bufferScalar,
                      builder.add(Op::IBitInsert(u32, d24(), sx(),
                                                 builder.makeConstantU32(24), builder.makeConstantU32(8))));
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
      return element4(builder, bufferScalar, builder.add(Op::Cast(u32, vx())), sx());
    case VK_FORMAT_A8_UNORM:
      // Alpha moves to the first component because the buffer view for this format is R8_UNORM.
      return element4(builder, bufferScalar, extractComponent(builder, v, 3));
    default:
      return emitFormatComponents(builder, key.imageFormat, v);
  }
}

// Tells whether the third invocation coordinate is an array layer. 3D images are absent because
// there it is an ordinary texel coordinate.
bool isLayeredKind(ResourceKind kind) {
  return kind == ResourceKind::Image1DArray || kind == ResourceKind::Image2DArray ||
         kind == ResourceKind::Image2DMSArray || kind == ResourceKind::ImageCubeArray;
}

}  // namespace

std::string getCopyImageToBufferShaderName(const VexaMetaCopyImageToBufferKey& key, const char* stage) {
  std::string name = "meta_";
  if (stage)
    name += stage;
  name += "_copy_image_to_buffer_" + getShaderNamePart(key.viewType) + "_" + getShaderNamePart(key.imageFormat);
  // The suffix sets apart the variant that reads a word buffer at binding 1 where the other reads
  // an image.
  return key.depthWords ? name + "_d24_words" : name;
}

// Each shape holds 64 invocations. Group counts must be worked out from the same sizes, rounded
// up: a 100 x 50 2D region needs 13 x 7 groups. An unhandled view type is logged but still gets
// the 1D shape, so the size is set on every path.
void getCopyImageToBufferWorkgroupSize(const VexaMetaCopyImageToBufferKey& key, VexaBuiltInShaderSink& sink,
                                       uint32_t (&size)[3]) {
  switch (key.viewType) {
    case VK_IMAGE_VIEW_TYPE_2D:
    case VK_IMAGE_VIEW_TYPE_2D_ARRAY:
      size[0] = 8; size[1] = 8; size[2] = 1;
      return;
    case VK_IMAGE_VIEW_TYPE_3D:
      size[0] = 4; size[1] = 4; size[2] = 4;
      return;
    case VK_IMAGE_VIEW_TYPE_1D:
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY:
      break;
    default:
      sink.log(LogLevel::Error, str::format("VexaMetaCopyObjects: Unhandled view type ", key.viewType,
                                            " for an image to buffer copy"));
      break;
  }
  size[0] = 64; size[1] = 1; size[2] = 1;
}

std::vector<uint32_t> createCopyImageToBufferShader(const VexaMetaCopyImageToBufferKey& key, uint8_t layoutFlags,
                                                    VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(layoutFlags), getCopyImageToBufferShaderName(key, "cs"),
                                   sink);
  Builder builder;
  uint32_t groupSize[3];
  getCopyImageToBufferWorkgroupSize(key, sink, groupSize);
  const SsaDef gid = context.beginComputeShader(builder, groupSize[0], groupSize[1], groupSize[2]).globalId;
  const SsaDef buf = declareBufferUav(builder, 0, "buf", key.bufferFormat);

  // A stencil-only format has no other aspect to load, so no "img".
  const VexaFormatInfo* info = findFormatInfo(key.imageFormat);
  const VkImageAspectFlags aspects = info ? info->aspectMask : VkImageAspectFlags(0);
  // Depth or colour, whichever the format has. Stencil is kept apart because a view read by a
  // shader may expose just one of depth and stencil.
  const VkImageAspectFlags mainAspects = aspects & ~VK_IMAGE_ASPECT_STENCIL_BIT;
  // The word buffer and the image share binding 1, and at most one of them is declared.
  const SsaDef depthWords =
      mainAspects && key.depthWords ? declareBufferSrv(builder, 1, "depth_words", VK_FORMAT_R32_UINT) : SsaDef();
  const SsaDef img = mainAspects && !depthWords ? declareImageSrv(builder, 1, "img", key.viewType, key.imageFormat, mainAspects,
                                                   VK_SAMPLE_COUNT_1_BIT)
                                 : SsaDef();
  const SsaDef imgStencil = (aspects & VK_IMAGE_ASPECT_STENCIL_BIT)
                                ? declareImageSrv(builder, 2, "img_stencil", key.viewType, key.imageFormat,
                                                  VK_IMAGE_ASPECT_STENCIL_BIT, VK_SAMPLE_COUNT_1_BIT)
                                : SsaDef();

  const BasicType u32x2(ScalarType::U32, 2);
  const BasicType u32x3(ScalarType::U32, 3);
  // The byte offsets are a contract with whoever pushes the data: 12 bytes of destination offset,
  // 8 of destination extent, then 12 each of source offset and extent, 44 in total.
  const SsaDef dstOffset = context.loadPushData(builder, u32x3, 0, "dst_offset");
  const SsaDef dstExtent = context.loadPushData(builder, u32x2, 12, "dst_extent");
  const SsaDef srcOffset = context.loadPushData(builder, u32x3, 20, "src_offset");
  const SsaDef srcExtent = context.loadPushData(builder, u32x3, 32, "src_extent");

  const ResourceKind kind = getImageResourceKind(key.viewType, 1);
  const uint32_t n = getCoordinateCount(kind);
  // Group counts are rounded up, so some invocations lie outside the region and must not store: a
  // width of 100 runs 104 invocations, and the last four skip the block. Layers need no such test,
  // as the arrayed shapes are one invocation deep.
  beginConditionalBlock(builder, emitAllLessThan(builder, gid, srcExtent, n));
  // Taken from the invocation with neither offset added, so layers count from the first one of the
  // view.
  const SsaDef layer = isLayeredKind(kind) ? extractComponents(builder, gid, 2, 1) : SsaDef();
  const SsaDef zero = builder.makeConstantU32(0);
  const SsaDef srcPos = builder.add(Op::IAdd(Type(u32x3), srcOffset, gid));
  const SsaDef dstPos = builder.add(Op::IAdd(Type(u32x3), dstOffset, gid));
  // Cut to the coordinates the image kind has; for a 2D image the z of the offsets drops out.
  const SsaDef texel = extractComponents(builder, srcPos, 0, n);
  const SsaDef element = extractComponents(builder, dstPos, 0, n);

  SsaDef v;
  SsaDef depthBits;
  if (depthWords) {
    const Type u32x4(BasicType(ScalarType::U32, 4));
    // Indexed by the bare invocation and the source extent, without the source offset, because the
    // words are taken to begin at the copied region and to be packed to its size.
    const SsaDef wordIndex = emitLinearIndex(builder, extractComponents(builder, gid, 0, n), layer, srcExtent);
    const SsaDef word = builder.add(Op(OpCode::BufferLoad, u32x4).addOperand(depthWords).addOperand(wordIndex)
                                        .addOperand(uint64_t(0)));
    // A transfer of 24-bit depth leaves the top byte of each word undefined, so it is masked off
    // before use.
    depthBits = builder.add(Op::UBitExtract(Type(ScalarType::U32), extractComponent(builder, word, 0), zero,
                                            builder.makeConstantU32(24)));
    // The decoded float serves the formats that encode from v, while D24 data uses the bits
    // directly.
    v = element4(builder, ScalarType::F32, emitUnormDepthDecode(builder, depthBits, 24));
  } else if (img) {
    const Type valueType(BasicType(getFormatScalarType(key.imageFormat, mainAspects), 4));
    // The view's first mip level is read. The layer is null for kinds without layers.
    v = builder.add(Op::ImageLoad(valueType, img, zero, layer, texel, SsaDef(), SsaDef()));
  }
  SsaDef s;
  if (imgStencil) {
    const Type stencilType(BasicType(getFormatScalarType(key.imageFormat, VK_IMAGE_ASPECT_STENCIL_BIT), 4));
    s = builder.add(Op::ImageLoad(stencilType, imgStencil, zero, layer, texel, SsaDef(), SsaDef()));
  }
  // The destination side uses the offset position and the destination extent, so the region can
  // land inside a larger buffer layout.
  const SsaDef index = emitLinearIndex(builder, element, layer, dstExtent);
  // The element must have the component type of the buffer view, not of the image: D16 data goes
  // to R16_UINT as integers, while A8 goes to R8_UNORM as floats.
  const ScalarType bufferScalar = getFormatScalarType(key.bufferFormat, VK_IMAGE_ASPECT_COLOR_BIT);
  const SsaDef out = encodeElement(builder, key, v, s, depthBits, bufferScalar);
  builder.add(Op(OpCode::BufferStore, Type()).addOperand(buf).addOperand(index).addOperand(out)
                  .addOperand(uint64_t(0)));
  return context.finish(builder);
}

}  // namespace vexa
