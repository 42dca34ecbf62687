#pragma once

#include <cstdint>

#include "backend/shaders/ir_shader_converter.h"
#include "backend/shaders/ir_shader_create_info.h"
#include "backend/shaders/shader.h"
#include "irkit/ir/builder.h"

namespace irkit::ir {
class IoMap;
}

namespace vexa {

// The one-shot backend lowering of a legalised IR program: derives the
// shader's metadata and binding layout from its declarations. One object
// per compile; it edits the builder in place and owns neither it nor the
// converter.
class VexaIrShaderLowering {
public:
  VexaIrShaderLowering(irkit::ir::Builder& builder, VexaIrShaderConverter& converter,
                       const VexaIrShaderCreateInfo& info, VexaShaderMetadata metadata);

  // Throws VexaError for what the backend cannot lower.
  void run();

  const VexaShaderMetadata& metadata() const { return m_metadata; }
  const VexaBindingLayout& bindingLayout() const { return m_bindingLayout; }

private:
  void scanDeclarations();
  void scanDeclaration(irkit::ir::SsaDef def, const irkit::ir::Op& op);
  void handleEntryPoint(irkit::ir::SsaDef def, const irkit::ir::Op& op);
  void handleInputPrimitive(const irkit::ir::Op& op);
  void handleOutputPrimitive(const irkit::ir::Op& op);
  void handleXfb(const irkit::ir::Op& op);
  void checkSampleInterpolation(const irkit::ir::Op& op);
  void buildIoList(VexaShaderIo& io, const irkit::ir::IoMap& map) const;

  irkit::ir::Builder& m_builder;
  VexaIrShaderConverter& m_converter;
  VexaIrShaderCreateInfo m_createInfo;
  VexaShaderMetadata m_metadata;
  VexaBindingLayout m_bindingLayout;
  irkit::ir::SsaDef m_entryPoint;
  uint32_t m_irStage = 0;
};

}  // namespace vexa
