#pragma once

#include <cstdint>

#include "irkit/ir/enums.h"
#include "irkit/ir/type.h"

namespace irkit::spirv {

struct DescriptorBinding {
  uint32_t set = 0;
  uint32_t binding = 0;
};

// Decides where the resources of a lowered program live. The SPIR-V builder
// asks once per descriptor declaration, in program order, and once per
// push-data declaration; every host brings its own implementation.
class ResourceMapping {
public:
  virtual ~ResourceMapping() = default;

  // The resource class is the descriptor kind of the declaration: sampler,
  // cbv, srv, uav, uav_ctr or input_target.
  virtual DescriptorBinding mapDescriptor(ir::ScalarType resourceClass,
    uint32_t registerSpace, uint32_t registerIndex) = 0;

  // Byte offset at which the push data of the given stage set begins.
  virtual uint32_t mapPushData(ir::ShaderStage stages) = 0;
};

// The library's default: everything in set 0, bindings numbered in the order
// the declarations are lowered, and a 32-byte push-data window per stage
// after a 64-byte block shared by all stages.
class BasicResourceMapping final : public ResourceMapping {
public:
  DescriptorBinding mapDescriptor(ir::ScalarType resourceClass,
    uint32_t registerSpace, uint32_t registerIndex) override;

  uint32_t mapPushData(ir::ShaderStage stages) override;

private:
  uint32_t m_nextBinding = 0;
};

}
