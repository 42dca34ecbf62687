#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "backend/shaders/ir_shader_converter.h"
#include "backend/shaders/ir_shader_create_info.h"
#include "backend/shaders/shader.h"
#include "util/rc.h"

namespace irkit::ir {
class Builder;
class IoMap;
}  // namespace irkit::ir

namespace vexa {

// The metadata of a shader that has not been compiled: no stage and no
// topologies, all else empty.
VexaShaderMetadata makeEmptyIrMetadata();

// A shader built from an IR program: converted, legalised and lowered once
// on first use, kept serialized, and lowered to SPIR-V for each pipeline.
class VexaIrShader : public VexaShader {
public:
  VexaIrShader(const VexaIrShaderCreateInfo& info, Rc<VexaIrShaderConverter> converter);

  // A compiled shader rebuilt from the on-disk cache; it never converts.
  static Rc<VexaIrShader> initFromCache(std::string name, const VexaIrShaderCreateInfo& info,
                                        const VexaShaderMetadata& metadata, const VexaBindingLayout& layout,
                                        std::vector<uint8_t> serializedIr);

  VexaBindingLayout getLayout() const override;
  VexaShaderMetadata getShaderMetadata() const override;
  void compile() override;
  VexaSpirvCodeBuffer getCode(const VexaBindingLookup* bindings, const VexaShaderLinkage* linkage) const override;
  void dump(std::ostream& stream) const override;
  std::string debugName() const override { return m_debugName; }

  // For the cache writer.
  std::span<const uint8_t> getSerializedIr() const;

  const VexaIrShaderCreateInfo& createInfo() const { return m_createInfo; }

  // The IR map of a variable list, for the I/O passes.
  static irkit::ir::IoMap buildIoMap(const VexaShaderIo& io, uint32_t stage);

private:
  VexaIrShader(std::string name, const VexaIrShaderCreateInfo& info);

  // Compiles under the lock unless done; the caller name, when given, goes
  // into the debug line that tells a compile happened before it was asked.
  void ensureCompiled(const char* caller) const;
  void compileIr() const;
  void serializeIr(const irkit::ir::Builder& builder) const;
  void deserializeIr(irkit::ir::Builder& builder) const;
  void dumpSpirv(const std::string& folder) const;
  // The module for the pipeline, before the device's features are checked.
  VexaSpirvCodeBuffer lowerCode(const VexaBindingLookup* bindings, const VexaShaderLinkage* linkage) const;

  // Compilation fills these once, under m_mutex, before m_compiled is set;
  // they never change afterwards.
  mutable Rc<VexaIrShaderConverter> m_converter;
  std::string m_debugName;
  VexaIrShaderCreateInfo m_createInfo;
  mutable VexaBindingLayout m_layout;
  mutable std::mutex m_mutex;
  mutable std::vector<uint8_t> m_serializedIr;
  mutable std::atomic<bool> m_compiled = false;
  mutable VexaShaderMetadata m_metadata;
};

}  // namespace vexa
