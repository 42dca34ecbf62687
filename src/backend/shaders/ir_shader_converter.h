#pragma once

#include <cstdint>
#include <string>

#include "util/rc.h"

namespace irkit::ir {
class Builder;
}

namespace vexa {

// The source of an IR shader's program; what it reads lies outside the
// backend. Called only while its shader compiles, under the shader's lock.
class VexaIrShaderConverter : public RcObject {
public:
  virtual ~VexaIrShaderConverter() = default;

  // Writes the complete program into an empty builder.
  virtual void convertShader(irkit::ir::Builder& builder) = 0;

  // The resource index of a declaration; kind 22 sampler, 23 uniform
  // buffer, 24 shader resource, 25 UAV, 26 UAV counter.
  virtual uint32_t getResourceIndex(uint32_t stage, uint32_t kind, uint32_t space, uint32_t index) = 0;

  // The source's own debug dump into that folder.
  virtual void dumpShader(const std::string& folder) = 0;

  virtual std::string getDebugName() = 0;
};

}  // namespace vexa
