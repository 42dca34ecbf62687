/*
 * Packs pipeline state into bit fields, unpacks attachment formats, and reduces blend and
 * depth-stencil state to one form per effect. The pack functions that return an optional yield
 * nothing when a value does not fit. Equality and hashing then work on the raw words of the whole
 * state, so two states with the same effect share a key only if their parts were normalized first.
 * The remaining queries check the state's structure and derive facts from the packed fields.
 */
#include "backend/pipelines/graphics_state.h"

#include "backend/memory/image_data.h"
#include "backend/pipelines/key_words.h"

namespace vexa {

namespace {

// The last factor and operation of core Vulkan. Extension values, such as the advanced blend
// operations, lie far above and are rejected by VexaBlendMode::pack.
constexpr uint32_t MaxBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
constexpr uint32_t MaxBlendOp = VK_BLEND_OP_MAX;

// The extension formats of codes 124-127, in code order.
constexpr VkFormat ExtendedColorFormats[] = {
    VK_FORMAT_A4R4G4B4_UNORM_PACK16,
    VK_FORMAT_A4B4G4R4_UNORM_PACK16,
    VK_FORMAT_A1B5G5R5_UNORM_PACK16,
    VK_FORMAT_A8_UNORM,
};
// Core colour formats end at 123, so these four codes fill the rest of a 7-bit field.
constexpr uint32_t FirstExtendedCode = 124;
// Depth formats start at 124, so subtracting 123 gives codes from 1 and leaves 0 for no format.
constexpr uint32_t DepthCodeBase = 123;

}  // namespace

std::optional<VexaInputAssemblyState> VexaInputAssemblyState::pack(uint32_t topology, bool primitiveRestart,
                                                                   uint32_t patchVertexCount) {
  if (!PatchVertexCount::fits(patchVertexCount))
    return std::nullopt;
  VexaInputAssemblyState state;
  // A topology above 10, the value of VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, is replaced by a marker
  // and does not fail the call; only the patch vertex count can.
  state.bits = Topology::set(state.bits, topology > 10 ? VexaTopologyUnsupported : topology);
  state.bits = Restart::set(state.bits, primitiveRestart);
  state.bits = PatchVertexCount::set(state.bits, patchVertexCount);
  return state;
}

std::optional<VexaRasterizerState> VexaRasterizerState::pack(bool depthClipEnable, uint32_t polygonMode,
                                                             uint32_t sampleCount, uint32_t conservativeMode,
                                                             bool flatShading, uint32_t lineMode) {
  // Tested before anything is stored, so an oversized value yields nothing instead of the bits of
  // some other state.
  if (!PolygonMode::fits(polygonMode) || !SampleCount::fits(sampleCount) ||
      !ConservativeMode::fits(conservativeMode) || !LineMode::fits(lineMode))
    return std::nullopt;
  VexaRasterizerState state;
  state.bits = DepthClip::set(state.bits, depthClipEnable);
  state.bits = PolygonMode::set(state.bits, polygonMode);
  state.bits = SampleCount::set(state.bits, sampleCount);
  state.bits = ConservativeMode::set(state.bits, conservativeMode);
  state.bits = FlatShading::set(state.bits, flatShading);
  state.bits = LineMode::set(state.bits, lineMode);
  return state;
}

// A count of 0 is meaningful: effectiveSampleCount then falls back to the rasterizer's count.
std::optional<VexaMultisampleState> VexaMultisampleState::pack(uint32_t sampleCount, bool alphaToCoverage) {
  if (!SampleCount::fits(sampleCount))
    return std::nullopt;
  VexaMultisampleState state;
  state.bits = SampleCount::set(state.bits, sampleCount);
  state.bits = AlphaToCoverage::set(state.bits, alphaToCoverage);
  return state;
}

std::optional<VexaOutputMergerState> VexaOutputMergerState::pack(bool logicOpEnable, uint32_t logicOp,
                                                                 uint32_t feedbackLoop) {
  if (!LogicOp::fits(logicOp) || !FeedbackLoop::fits(feedbackLoop))
    return std::nullopt;
  // The logic op is stored even when logicOpEnable is false, so it is part of the key either way.
  VexaOutputMergerState state;
  state.bits = LogicOpEnable::set(state.bits, logicOpEnable);
  state.bits = LogicOp::set(state.bits, logicOp);
  state.bits = FeedbackLoop::set(state.bits, feedbackLoop);
  return state;
}

// Core formats are their own code, so VK_FORMAT_R8G8B8A8_UNORM stays 37, while VK_FORMAT_A8_UNORM
// at index 3 becomes 127. VK_FORMAT_UNDEFINED yields nothing because code 0 means no attachment;
// setColorFormat handles it before calling. Depth formats yield nothing too, although the number
// 124 is also a valid code.
std::optional<uint32_t> VexaAttachmentFormats::encodeColorFormat(VkFormat format) {
  if (format >= 1 && format < VkFormat(FirstExtendedCode))
    return uint32_t(format);
  for (uint32_t i = 0; i < 4; i++) {
    if (ExtendedColorFormats[i] == format)
      return FirstExtendedCode + i;
  }
  return std::nullopt;
}

VkFormat VexaAttachmentFormats::decodeColorFormat(uint32_t code) {
  // The mask keeps the index inside the four-entry table. Code 126 gives index 2, and code 0 comes
  // back as VK_FORMAT_UNDEFINED.
  return code >= FirstExtendedCode ? ExtendedColorFormats[(code - FirstExtendedCode) & 3u] : VkFormat(code);
}

// Maps the contiguous range from VK_FORMAT_D16_UNORM (124) to VK_FORMAT_D32_SFLOAT_S8_UINT (130)
// to codes 1 to 7, stencil-only included.
std::optional<uint32_t> VexaAttachmentFormats::encodeDepthFormat(VkFormat format) {
  if (format >= VK_FORMAT_D16_UNORM && format <= VK_FORMAT_D32_SFLOAT_S8_UINT)
    return uint32_t(format) - DepthCodeBase;
  return std::nullopt;
}

VkFormat VexaAttachmentFormats::decodeDepthFormat(uint32_t code) {
  // Zero needs its own case: adding the base would turn it into 123, a colour format.
  return code ? VkFormat(code + DepthCodeBase) : VK_FORMAT_UNDEFINED;
}

// Replaces one attachment's code and leaves the others alone. When the format has no code, the old
// bits stay as they were.
bool VexaAttachmentFormats::setColorFormat(uint32_t attachment, VkFormat format) {
  uint32_t code = 0;
  if (format != VK_FORMAT_UNDEFINED) {
    std::optional<uint32_t> encoded = encodeColorFormat(format);
    if (!encoded || attachment >= 8)
      return false;
    code = *encoded;
  }
  // Seven bits per attachment: attachment 2 starts at bit 14 and attachment 7 at bit 49, which is
  // why the mask is widened to 64 bits before the shift.
  uint32_t shift = 7u * attachment;
  bits = (bits & ~(uint64_t(0x7f) << shift)) | (uint64_t(code) << shift);
  return true;
}

// VK_FORMAT_UNDEFINED clears the field, and a format without a depth code leaves it unchanged.
bool VexaAttachmentFormats::setDepthFormat(VkFormat format) {
  uint32_t code = 0;
  if (format != VK_FORMAT_UNDEFINED) {
    std::optional<uint32_t> encoded = encodeDepthFormat(format);
    if (!encoded)
      return false;
    code = *encoded;
  }
  bits = Depth::set(bits, code);
  return true;
}

std::optional<VexaBlendMode> VexaBlendMode::pack(bool blendEnable, VkBlendFactor colorSrc, VkBlendFactor colorDst,
                                                 VkBlendOp colorOp, VkBlendFactor alphaSrc, VkBlendFactor alphaDst,
                                                 VkBlendOp alphaOp, VkColorComponentFlags writeMask) {
  // The casts to unsigned let one upper bound catch negative values as well.
  for (VkBlendFactor factor : {colorSrc, colorDst, alphaSrc, alphaDst}) {
    if (uint32_t(factor) > MaxBlendFactor)
      return std::nullopt;
  }
  if (uint32_t(colorOp) > MaxBlendOp || uint32_t(alphaOp) > MaxBlendOp || !WriteMask::fits(writeMask))
    return std::nullopt;

  VexaBlendMode mode;
  mode.bits = BlendEnable::set(mode.bits, blendEnable);
  mode.bits = ColorSrcFactor::set(mode.bits, colorSrc);
  mode.bits = ColorDstFactor::set(mode.bits, colorDst);
  mode.bits = ColorBlendOp::set(mode.bits, colorOp);
  mode.bits = AlphaSrcFactor::set(mode.bits, alphaSrc);
  mode.bits = AlphaDstFactor::set(mode.bits, alphaDst);
  mode.bits = AlphaBlendOp::set(mode.bits, alphaOp);
  mode.bits = WriteMask::set(mode.bits, writeMask);
  return mode;
}

// Rewrites the mode so that settings with the same effect on the attachment get the same bits. The
// order matters: the write mask is reduced first, because the later steps judge each equation by
// whether its channels are still written.
void VexaBlendMode::normalize() {
  constexpr uint32_t ColorBits = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT;
  constexpr uint32_t AlphaBit = VK_COLOR_COMPONENT_A_BIT;
  // Bit 31 survives even where everything else is cleared.
  constexpr uint32_t KeptBits = 1u << 31;
  constexpr uint32_t ColorEquation = ColorSrcFactor::Mask | ColorDstFactor::Mask | ColorBlendOp::Mask;
  constexpr uint32_t AlphaEquation = AlphaSrcFactor::Mask | AlphaDstFactor::Mask | AlphaBlendOp::Mask;

  // Zero times source plus one times destination gives back the destination, so those channels
  // need not be written.
  auto isNoOp = [](uint32_t src, uint32_t dst, uint32_t op) {
    return src == VK_BLEND_FACTOR_ZERO && dst == VK_BLEND_FACTOR_ONE && op == VK_BLEND_OP_ADD;
  };
  // One times source plus zero times destination is the source itself, the same result as with
  // blending off.
  auto isPlainWrite = [](uint32_t src, uint32_t dst, uint32_t op) {
    return src == VK_BLEND_FACTOR_ONE && dst == VK_BLEND_FACTOR_ZERO && op == VK_BLEND_OP_ADD;
  };

  if (!writeMask()) {
    bits &= KeptBits;
    return;
  }
  // Without blending the equations are not evaluated, so leftovers in them must not tell two modes
  // apart. The write mask still counts.
  if (!blendEnable()) {
    bits &= ~(ColorEquation | AlphaEquation);
    return;
  }

  // A full mask of 0xF whose alpha equation is a no-op becomes 0x7, and the alpha equation is
  // cleared further down.
  uint32_t mask = writeMask();
  if (isNoOp(colorSrcFactor(), colorDstFactor(), colorBlendOp()))
    mask &= ~ColorBits;
  if (isNoOp(alphaSrcFactor(), alphaDstFactor(), alphaBlendOp()))
    mask &= ~AlphaBit;
  bits = WriteMask::set(bits, mask);

  if (!mask) {
    bits &= KeptBits;
    return;
  }
  if (!(mask & ColorBits))
    bits &= ~ColorEquation;
  if (!(mask & AlphaBit))
    bits &= ~AlphaEquation;

  // An unwritten half counts as plain. Its equation was just zeroed and would fail isPlainWrite,
  // which would keep blending on for nothing. Both halves have to be plain because one enable bit
  // covers them both.
  bool colorPlain = !(mask & ColorBits) || isPlainWrite(colorSrcFactor(), colorDstFactor(), colorBlendOp());
  bool alphaPlain = !(mask & AlphaBit) || isPlainWrite(alphaSrcFactor(), alphaDstFactor(), alphaBlendOp());
  if (colorPlain && alphaPlain)
    bits &= ~(BlendEnable::Mask | ColorEquation | AlphaEquation);
}

std::optional<VexaVertexAttribute> VexaVertexAttribute::pack(uint32_t location, uint32_t binding, VkFormat format,
                                                             uint32_t offset) {
  // The format is stored as its raw number here, not as a code like the attachment formats, so it
  // has to fit the field directly.
  if (!Location::fits(location) || !Binding::fits(binding) || !Format::fits(uint32_t(format)) ||
      !Offset::fits(offset))
    return std::nullopt;
  VexaVertexAttribute attribute;
  attribute.bits = Location::set(attribute.bits, location);
  attribute.bits = Binding::set(attribute.bits, binding);
  attribute.bits = Format::set(attribute.bits, uint32_t(format));
  attribute.bits = Offset::set(attribute.bits, offset);
  return attribute;
}

std::optional<VexaVertexBinding> VexaVertexBinding::pack(uint32_t binding, uint32_t stride,
                                                         VkVertexInputRate inputRate, uint32_t divisor) {
  if (!Binding::fits(binding) || !Stride::fits(stride) || !InputRate::fits(uint32_t(inputRate)) ||
      !Divisor::fits(divisor))
    return std::nullopt;
  // The divisor is stored whatever the input rate, so it counts in comparisons for per-vertex
  // bindings too.
  VexaVertexBinding result;
  result.bits = Binding::set(result.bits, binding);
  result.bits = Stride::set(result.bits, stride);
  result.bits = InputRate::set(result.bits, uint32_t(inputRate));
  result.bits = Divisor::set(result.bits, divisor);
  return result;
}

// Checks no ranges: the operations and comparisons must be valid core enum values, which run from
// 0 to 7, and the masks are limited by their type.
VexaStencilOp VexaStencilOp::pack(VkStencilOp failOp, VkStencilOp passOp, VkStencilOp depthFailOp,
                                  VkCompareOp compareOp, uint8_t compareMask, uint8_t writeMask) {
  VexaStencilOp op;
  op.bits = FailOp::set(op.bits, failOp);
  op.bits = PassOp::set(op.bits, passOp);
  op.bits = DepthFailOp::set(op.bits, depthFailOp);
  op.bits = CompareOp::set(op.bits, compareOp);
  op.bits = CompareMask::set(op.bits, compareMask);
  op.bits = WriteMask::set(op.bits, writeMask);
  return op;
}

// Resets operations that can never run and returns whether this face can still reject a fragment
// or change the stencil value. Expects a depth comparison that has already been normalized, where
// VK_COMPARE_OP_ALWAYS also stands for a disabled depth test.
bool VexaStencilOp::normalize(VkCompareOp depthCompareOp) {
  constexpr uint32_t OpFields = FailOp::Mask | PassOp::Mask | DepthFailOp::Mask;

  // With nothing writable the operations have no effect, so the face matters only if its
  // comparison can fail.
  if (!writeMask()) {
    bits &= ~OpFields;
    return compareOp() != VK_COMPARE_OP_ALWAYS;
  }
  // The depth-fail operation cannot run when depth always passes. Likewise, a comparison that
  // always passes never runs the fail operation, and one that never passes never runs the pass
  // operation.
  if (depthCompareOp == VK_COMPARE_OP_ALWAYS)
    bits = DepthFailOp::set(bits, VK_STENCIL_OP_KEEP);
  if (compareOp() == VK_COMPARE_OP_ALWAYS)
    bits = FailOp::set(bits, VK_STENCIL_OP_KEEP);
  else if (compareOp() == VK_COMPARE_OP_NEVER)
    bits = PassOp::set(bits, VK_STENCIL_OP_KEEP);

  // VK_STENCIL_OP_KEEP is 0, so any set bit means an operation that may modify the stencil value.
  // If none is left, the write mask is meaningless and is cleared to match a face that was packed
  // without one.
  if (bits & OpFields)
    return true;
  bits = WriteMask::set(bits, 0u);
  return compareOp() != VK_COMPARE_OP_ALWAYS;
}

// Depth is settled before stencil because each face's normalization reads the resulting
// comparison. Depending on the outcome, the stencil test may then be switched off altogether.
void VexaDepthStencilState::normalize() {
  // Vulkan writes no depth while the test is off. Setting the comparison to always also tells the
  // stencil faces that depth cannot fail.
  if (!depthTestEnable()) {
    flags = DepthWrite::set(flags, 0u);
    flags = DepthCompareOp::set(flags, VK_COMPARE_OP_ALWAYS);
  } else if (depthCompareOp() == VK_COMPARE_OP_NEVER || depthCompareOp() == VK_COMPARE_OP_EQUAL) {
    // With never, no fragment gets as far as a write; with equal, the value written would be the
    // one already stored.
    flags = DepthWrite::set(flags, 0u);
  } else if (depthCompareOp() == VK_COMPARE_OP_ALWAYS && !depthWriteEnable()) {
    // A test that always passes and writes nothing is no test. The result has the same three
    // fields as the disabled case above, so both give one key.
    flags = DepthTest::set(flags, 0u);
  }

  if (stencilTestEnable()) {
    // Both results are taken before they are combined, since calling inside the condition would
    // skip the back face whenever the front matters.
    bool frontMatters = front.normalize(depthCompareOp());
    bool backMatters = back.normalize(depthCompareOp());
    if (frontMatters || backMatters)
      return;
    flags = StencilTest::set(flags, 0u);
  }
  // Reached with the stencil test off, whether from the start or just now. Resetting the faces
  // keeps unused settings out of the key.
  front = VexaStencilOp();
  back = VexaStencilOp();
}

// Covers the full size of the object, including array slots past attributeCount and bindingCount.
// Unused slots therefore need the same contents in both states for them to match.
bool VexaGraphicsPipelineStateInfo::eq(const VexaGraphicsPipelineStateInfo& other) const {
  return keyWordsEqual<sizeof(*this)>(this, &other);
}

// Runs over the same bytes as eq, so equal states hash equally; the two have to change together.
uint32_t VexaGraphicsPipelineStateInfo::hash() const { return hashKeyWords<sizeof(*this)>(this); }

bool VexaGraphicsPipelineStateInfo::isStructurallyValid(bool hasTessControl, bool hasTessEval) const {
  uint32_t topology = ia.storedTopology();
  if (topology > 10)
    return false;
  bool isPatchList = topology == VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
  // A patch list needs both tessellation stages, and any other topology allows neither. A triangle
  // list with only a control shader fails, as does a patch list without an evaluation shader.
  if (isPatchList ? !(hasTessControl && hasTessEval) : (hasTessControl || hasTessEval))
    return false;
  // Keeps loops over the attribute and binding arrays within bounds.
  return attributeCount <= MaxAttributes && bindingCount <= MaxAttributes;
}

bool VexaGraphicsPipelineStateInfo::usesBlendConstants() const {
  for (uint32_t i = 0; i < MaxColorAttachments; i++) {
    const VexaBlendMode mode = blendModes[i];
    // An attachment without a format or with blending off never evaluates its factors, so a
    // constant factor left there does not count.
    if (!rtFormats.colorCode(i) || !mode.blendEnable())
      continue;
    if (util::isBlendConstantFactor(mode.colorSrcFactor()) || util::isBlendConstantFactor(mode.colorDstFactor()) ||
        util::isBlendConstantFactor(mode.alphaSrcFactor()) || util::isBlendConstantFactor(mode.alphaDstFactor()))
      return true;
  }
  return false;
}

// The multisample count wins, then the rasterizer's, then 1. Counts of 0 and 4 give 4, and two
// zeros give 1, so the result is never 0.
uint32_t VexaGraphicsPipelineStateInfo::effectiveSampleCount() const {
  if (ms.sampleCount())
    return ms.sampleCount();
  if (rs.sampleCount())
    return rs.sampleCount();
  return 1;
}

}  // namespace vexa
