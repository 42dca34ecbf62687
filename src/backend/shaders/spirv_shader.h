#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "backend/shaders/shader.h"

namespace vexa {

class SpirvIdMap;

// The decorations of one (id, member) pair; member -1 for OpDecorate.
struct VexaSpirvDecorations {
  int32_t member = -1;
  std::optional<uint32_t> location;
  std::optional<uint32_t> index;
  std::optional<uint32_t> component;
  std::optional<uint32_t> set;
  std::optional<uint32_t> binding;
  std::optional<uint32_t> stream;
  std::optional<uint32_t> xfbBuffer;
  std::optional<uint32_t> xfbStride;
  bool patch = false;
  std::optional<uint32_t> builtIn;
};

// A SPIR-V module parsed once at creation into its metadata and binding
// layout, and patched in a copy for each pipeline that uses it. Immutable
// after construction, so any thread may ask it for code.
class VexaSpirvShader : public VexaShader {
public:
  // Throws VexaError for a module without entry point, with an unknown
  // execution model, an I/O variable of a type it cannot describe, ids and
  // instructions that lead outside the module, or a binding of more than
  // 255 descriptors.
  VexaSpirvShader(const VexaShaderCreateInfo& info, VexaSpirvCodeBuffer code);
  ~VexaSpirvShader() override;

  VexaBindingLayout getLayout() const override { return m_layout; }
  VexaShaderMetadata getShaderMetadata() const override { return m_meta; }
  void compile() override {}
  VexaSpirvCodeBuffer getCode(const VexaBindingLookup* bindings, const VexaShaderLinkage* linkage) const override;
  void dump(std::ostream& stream) const override { m_code.writeToStream(stream); }
  std::string debugName() const override { return m_name; }

private:
  VexaShaderCreateInfo m_createInfo;
  VexaSpirvCodeBuffer m_code;
  VexaBindingLayout m_layout;
  std::string m_name;
  uint32_t m_pushBlockTypeId = 0;
  VexaShaderMetadata m_meta;
  // Keyed by id << 32 | (member + 1).
  std::unordered_map<uint64_t, VexaSpirvDecorations> m_decorations;

  uint32_t stage() const { return m_meta.stage; }

  const VexaSpirvDecorations& getDecorations(uint32_t id, int32_t member) const;
  void recordDecoration(uint32_t id, int32_t member, uint32_t kind, uint32_t literal);

  // VexaError naming the shader for more descriptors than a record holds.
  void addBinding(const VexaBindingDesc& desc);
  void parseModule();
  void registerIoVariable(const SpirvIdMap& ids, uint32_t variable, uint32_t storageClass, uint32_t pointee);
  void addIoVariable(const SpirvIdMap& ids, const VexaSpirvDecorations& decorations, uint32_t type,
                     uint32_t storageClass);

  // Passes of getCode over the copy being patched.
  void remapBindings(VexaSpirvCodeBuffer& code, const VexaBindingLookup* bindings,
                     const VexaShaderLinkage* linkage) const;
  void replaceSpecData(VexaSpirvCodeBuffer& code) const;
  void applyFlatShading(VexaSpirvCodeBuffer& code, uint32_t mask) const;
};

// Stage interface passes of getCode, each editing the copy in place.
// Turns the Input variable at a location the previous stage does not
// write into a zero-initialised private variable.
void eliminateSpirvInput(VexaSpirvCodeBuffer& code, uint32_t location);

// Rewrites a geometry shader for the input topology the pipeline feeds it.
void patchSpirvGeometryInput(VexaSpirvCodeBuffer& code, uint32_t topology);

// Rearranges the colour outputs of render targets 0-7 as the mappings ask.
void applySpirvOutputSwizzles(VexaSpirvCodeBuffer& code, uint32_t locationMask, const VkComponentMapping* swizzles);

}  // namespace vexa
