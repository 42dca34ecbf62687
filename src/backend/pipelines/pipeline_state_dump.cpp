/*
 * Writes a graphics pipeline's shaders and state as readable text, for use in messages.
 * formatPipelineState walks the state in a fixed order, from shader stages through vertex input,
 * rasterizer and attachments to specialization constants, and collects everything in one string
 * stream. Absent stages, empty colour slots and zero constants are left out, so the text shows
 * only what is in use. It reads its arguments and changes nothing.
 */
#include "backend/pipelines/pipeline_state_dump.h"

#include <iomanip>
#include <sstream>
#include <utility>

#include "backend/memory/format_info.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

std::string formatPipelineState(const VexaGraphicsShaders& shaders, const VexaGraphicsPipelineStateInfo& state) {
  std::ostringstream out;
  out << "Shader stages:\n";
  // The table holds pointers to the references, so no reference count is touched while looping.
  const std::pair<const char*, const Rc<VexaShader>*> stages[] = {
      {"  vs  : ", &shaders.vs}, {"  tcs : ", &shaders.tcs}, {"  tes : ", &shaders.tes},
      {"  gs  : ", &shaders.gs}, {"  fs  : ", &shaders.fs}};
  for (const auto& [prefix, shader] : stages) {
    if (*shader)
      out << prefix << (*shader)->debugName() << "\n";
  }

  out << "Primitive topology: " << VkPrimitiveTopology(state.ia.primitiveTopology());
  // Patch lists show the control point count in the brackets; other topologies show primitive
  // restart there instead.
  if (state.ia.storedTopology() == VK_PRIMITIVE_TOPOLOGY_PATCH_LIST)
    out << " [" << state.ia.patchVertexCount() << "]\n";
  else
    out << " [restart: " << (state.ia.primitiveRestart() ? "yes]" : "no]") << "\n";

  for (uint32_t b = 0; b < state.bindingCount; b++) {
    const VexaVertexBinding& binding = state.bindings[b];
    out << "Vertex binding " << binding.binding() << " [" << binding.stride() << "]\n";
    // Attributes are grouped under their binding by scanning the full list once per binding. An
    // attribute whose binding is not among the listed ones does not appear.
    for (uint32_t a = 0; a < state.attributeCount; a++) {
      const VexaVertexAttribute& attribute = state.attributes[a];
      if (attribute.binding() == binding.binding())
        out << "  " << attribute.location() << " [" << attribute.offset() << "]: " << attribute.format() << "\n";
    }
  }

  out << "Rasterizer state:\n";
  out << "  depth clip:      " << yesNo(state.rs.depthClipEnable()) << "\n";
  out << "  polygon mode:    " << VkPolygonMode(state.rs.polygonMode()) << "\n";
  out << "  conservative:    " << yesNo(state.rs.conservativeMode() != 0) << "\n";
  // The stream stays in hexadecimal until told otherwise, so std::dec has to follow the mask or
  // later numbers would print in base 16.
  out << "Sample count: " << state.effectiveSampleCount() << " [0x" << std::hex << state.sampleMask << std::dec
      << "]\n";
  out << "  alphaToCoverage: " << yesNo(state.ms.alphaToCoverage()) << "\n";
  out << "Logic op:          ";
  if (state.om.logicOpEnable())
    out << "yes [" << state.om.logicOp() << "]\n";
  else
    out << "no\n";

  const uint32_t depthCode = VexaAttachmentFormats::Depth::get(state.rtFormats.bits);
  out << "Depth attachment: ";
  if (!depthCode) {
    out << VK_FORMAT_UNDEFINED << "\n";
  } else {
    const VkFormat depthFormat = state.rtFormats.depthFormat();
    const VexaFormatInfo* info = findFormatInfo(depthFormat);
    // Only aspects that the format has and that are not read-only get a letter. A depth-stencil
    // format with read-only depth prints "[ s]"; an unknown format prints two blanks.
    const VkImageAspectFlags writable = (info ? info->aspectMask : 0u) & ~state.rtFormats.readOnlyAspects();
    out << depthFormat << " [" << ((writable & VK_IMAGE_ASPECT_DEPTH_BIT) ? "d" : " ")
        << ((writable & VK_IMAGE_ASPECT_STENCIL_BIT) ? "s" : " ") << "]\n";
  }

  bool colorHeader = false;
  for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::MaxColorAttachments; i++) {
    if (!state.rtFormats.colorCode(i))
      continue;
    // exchange returns the old flag and sets it, so the header appears once, before the first
    // attachment, and not at all when there is none.
    if (!std::exchange(colorHeader, true))
      out << "Color attachments:\n";
    const VexaBlendMode& mode = state.blendModes[i];
    out << "  " << i << ": " << state.rtFormats.colorFormat(i) << " [";
    // Letters are printed in swizzled order. With swizzle 2,1,0,3 and a write mask of 0x1, only
    // position 2 maps to component 0, so the output is "  r ".
    for (uint32_t k = 0; k < 4; k++) {
      const uint32_t component = state.colorSwizzles[i].component(k);
      out << ((mode.writeMask() & (1u << component)) ? "rgba"[component] : ' ');
    }
    out << "] blend: ";
    if (mode.blendEnable()) {
      out << "yes (c:" << mode.colorSrcFactor() << "," << mode.colorDstFactor() << "," << mode.colorBlendOp()
          << ";a:" << mode.alphaSrcFactor() << "," << mode.alphaDstFactor() << "," << mode.alphaBlendOp() << ")\n";
    } else {
      out << "no\n";
    }
  }

  bool specHeader = false;
  for (uint32_t id = 0; id < VexaGraphicsPipelineStateInfo::SpecConstantCount; id++) {
    if (!state.specConstants[id])
      continue;
    if (!std::exchange(specHeader, true))
      out << "Specialization constants:\n";
    // Values are padded to eight digits, 16 giving 0x00000010. The width applies to one output
    // only, but fill and base persist and are therefore reset.
    out << "  " << id << ": 0x" << std::hex << std::setw(8) << std::setfill('0') << state.specConstants[id]
        << std::dec << std::setfill(' ') << "\n";
  }
  return out.str();
}

}  // namespace vexa
