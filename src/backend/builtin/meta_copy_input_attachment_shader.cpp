/*
 * Generates the words of a full-screen vertex shader and of a pixel shader that moves one texel
 * per fragment from an input attachment to a storage image. Both stages read the same push data
 * block and build their names through the same helper, told apart by the stage string. The vertex
 * stage picks the layer drawn to; the pixel stage shifts the coordinate and, where needed, encodes
 * to sRGB. Binding numbers and push data offsets used here have to agree with the layout built in
 * createInputAttachmentCopyPipeline.
 */
#include "backend/builtin/meta_copy_input_attachment_shader.h"

#include <algorithm>

#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_io.h"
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
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

struct InputAttachmentPushArgs {
  SsaDef srcOffset;  // u32x2
  SsaDef dstOffset;  // u32x2
  SsaDef srcLayer;
};

// The numbers are byte offsets into VexaMetaCopyInputAttachmentPushData: two pairs of 8 bytes,
// then the layer at 16. Reordering that struct means changing them here too, since the
// static_assert checks its size only.
InputAttachmentPushArgs loadInputAttachmentCopyPushData(Builder& builder, VexaBuiltInShaderBuilder& context) {
  const BasicType u32(ScalarType::U32);
  const BasicType u32x2(ScalarType::U32, 2);
  InputAttachmentPushArgs args;
  args.srcOffset = context.loadPushData(builder, u32x2, 0, "src_offset");
  args.dstOffset = context.loadPushData(builder, u32x2, 8, "dst_offset");
  args.srcLayer = context.loadPushData(builder, u32, 16, "src_layer");
  return args;
}

// A format without table entry counts as not sRGB, so it never triggers the encoding.
bool isSrgb(VkFormat format) {
  const VexaFormatInfo* info = findFormatInfo(format);
  return info && info->hasFlag(VexaFormatFlag::Srgb);
}

}  // namespace

// Names only part of the key: keys that differ in dstFormat or in the format of another attachment
// share a name, so it cannot replace the key in a lookup. The clamp to 8 keeps the access inside
// the nine formats, while the suffix prints the index as given.
std::string getInputAttachmentCopyShaderName(const VexaMetaCopyInputAttachmentKey& key, const char* stage) {
  return std::string("meta_") + stage + "_copy_input_attachment_" + getShaderNamePart(key.srcViewType) + "_to_" +
         getShaderNamePart(VK_IMAGE_VIEW_TYPE_2D) + "_" +
         getShaderNamePart(key.attachmentFormats[std::min(key.attachmentIndex, 8u)]) + "_rt" +
         std::to_string(key.attachmentIndex);
}

// A view that is not arrayed gets no layer output, and Vulkan then rasterises to layer 0.
std::vector<uint32_t> createInputAttachmentCopyVertexShader(const VexaMetaCopyInputAttachmentKey& key,
                                                            VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(0), getInputAttachmentCopyShaderName(key, "vs"),
                                   sink);
  Builder builder;
  context.beginFullscreenVertexShader(builder);
  // Only a layered attachment needs push data: its layer.
  if (irkit::ir::isArrayedResource(getImageResourceKind(key.srcViewType, 1))) {
    const InputAttachmentPushArgs push = loadInputAttachmentCopyPushData(builder, context);
    context.storeBuiltInOutput(builder, BuiltIn::LayerIndex, push.srcLayer);
  }
  return context.finish(builder);
}

std::vector<uint32_t> createInputAttachmentCopyPixelShader(const VexaMetaCopyInputAttachmentKey& key,
                                                           VexaBuiltInShaderSink& sink) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(0), getInputAttachmentCopyShaderName(key, "ps"),
                                   sink);
  Builder builder;
  context.beginPixelShader(builder);
  const InputAttachmentPushArgs push = loadInputAttachmentCopyPushData(builder, context);
  const Type coordType(BasicType(ScalarType::U32, 2));

  const SsaDef position = context.loadBuiltInInput(builder, BasicType(ScalarType::F32, 4), BuiltIn::Position,
                                                   InterpolationMode(0));
  // Fragment positions lie at pixel centres, so the conversion drops the half. With srcOffset (8,
  // 4) and dstOffset (100, 50), the fragment at (10.5, 6.5) becomes pixel (10, 6), is (2, 2) into
  // the region and lands on (102, 52).
  const SsaDef pixel = builder.add(Op::ConvertFtoI(coordType, extractComponents(builder, position, 0, 2)));
  const SsaDef relative = builder.add(Op::ISub(coordType, pixel, push.srcOffset));
  const SsaDef dstCoord = builder.add(Op::IAdd(coordType, relative, push.dstOffset));

  const VkFormat srcFormat = key.attachmentFormats[std::min(key.attachmentIndex, 8u)];
  const ScalarType scalar = getFormatScalarType(key.dstFormat, VK_IMAGE_ASPECT_COLOR_BIT);
  const SsaDef src = declareInputTarget(builder, 0, "img_src", int32_t(key.attachmentIndex), srcFormat, 1);
  const SsaDef dst = declareImageUav(builder, 1, "img_dst", VK_IMAGE_VIEW_TYPE_2D, key.dstFormat);
  // A format the table does not know has no shader.
  if (!src || !dst)
    return {};
  // The input target load reads the declaration itself.
  const SsaDef texel = builder.add(Op(OpCode::InputTargetLoad, Type(BasicType(scalar, 4)))
                                       .addOperand(builder.getOp(src).getOperandDef(0)).addOperand(SsaDef()));
  SsaDef value = emitFormatComponents(builder, key.dstFormat, texel);
  // The attachment read gives linear values; encoding them again keeps the
  // stored bytes those of the attachment.
  if (isSrgb(srcFormat) && !isSrgb(key.dstFormat)) {
    // The function is built for the type the value has after emitFormatComponents, which need not
    // be the four-component type of the load.
    const Type valueType(getValueType(builder, value));
    const SsaDef function = context.emitLinearToSrgbFunction(builder, valueType);
    value = builder.add(Op::FunctionCall(valueType, function).addOperand(value));
  }
  builder.add(
      Op(OpCode::ImageStore, Type()).addOperand(dst).addOperand(SsaDef()).addOperand(dstCoord).addOperand(value));
  return context.finish(builder);
}

}  // namespace vexa
