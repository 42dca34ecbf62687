#pragma once

// A shader made of its metadata alone, for pipeline code that reads what a
// shader declares without compiling it. getCode hands out the code it was
// given, or throws when it has none.

#include <string>
#include <utility>

#include "backend/shaders/shader.h"
#include "util/error.h"

namespace vexa::test {

class StubShader : public VexaShader {
public:
  StubShader(std::string name, uint32_t stage, uint32_t inputs = 0, uint32_t outputs = 0) : m_name(std::move(name)) {
    m_meta.stage = stage;
    m_meta.inputs = VexaShaderIo::forLocationMask(inputs);
    m_meta.outputs = VexaShaderIo::forLocationMask(outputs);
    m_layout = VexaBindingLayout(stage);
  }

  VexaShaderMetadata& meta() { return m_meta; }
  void setCode(VexaSpirvCodeBuffer code) { m_code = std::move(code); }

  VexaBindingLayout getLayout() const override { return m_layout; }
  VexaShaderMetadata getShaderMetadata() const override { return m_meta; }
  void compile() override {}
  VexaSpirvCodeBuffer getCode(const VexaBindingLookup*, const VexaShaderLinkage*) const override {
    if (!m_code.wordCount())
      throw VexaError("StubShader: no code");
    return m_code;
  }
  void dump(std::ostream&) const override {}
  std::string debugName() const override { return m_name; }

private:
  std::string m_name;
  VexaShaderMetadata m_meta;
  VexaBindingLayout m_layout;
  VexaSpirvCodeBuffer m_code;
};

}  // namespace vexa::test
