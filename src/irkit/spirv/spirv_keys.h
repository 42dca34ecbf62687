#pragma once

#include <array>
#include <cstdint>

#include <spirv/unified1/spirv.hpp11>

#include "irkit/ir/ssa_def.h"
#include "irkit/ir/type.h"
#include "irkit/util/small_vector.h"

namespace irkit::spirv {

// De-duplication keys of the SPIR-V builder. Each key's hash and equality
// change together.

struct SpirvPointerTypeKey {
  uint32_t typeId = 0;
  spv::StorageClass storageClass = spv::StorageClass::UniformConstant;

  bool operator==(const SpirvPointerTypeKey&) const = default;
};

// The operands of OpTypeImage after the sampled type; Depth is always 0.
struct SpirvImageTypeKey {
  uint32_t sampledTypeId = 0;
  spv::Dim dim = spv::Dim::Dim1D;
  uint32_t arrayed = 0;
  uint32_t multisampled = 0;
  uint32_t sampled = 0;
  spv::ImageFormat format = spv::ImageFormat::Unknown;

  bool operator==(const SpirvImageTypeKey&) const = default;
};

// A constant instruction; operand words it does not use stay 0.
struct SpirvConstantKey {
  spv::Op op = spv::Op::OpConstant;
  uint32_t typeId = 0;
  std::array<uint32_t, 4> words = { };

  bool operator==(const SpirvConstantKey&) const = default;
};

struct SpirvFunctionTypeKey {
  ir::Type returnType;
  util::small_vector<ir::Type, 4> parameterTypes;

  bool operator==(const SpirvFunctionTypeKey& other) const {
    return returnType == other.returnType && parameterTypes == other.parameterTypes;
  }
};

// A function's parameter: the Function op and the DclParam it names.
struct SpirvParameterKey {
  ir::SsaDef function;
  ir::SsaDef parameter;

  bool operator==(const SpirvParameterKey&) const = default;
};

// A PhysicalStorageBuffer pointer type: the pointee and the access flags
// that decide its member decorations (ReadOnly and WriteOnly only).
struct SpirvPhysicalPointerKey {
  ir::Type pointee;
  uint32_t accessFlags = 0;

  bool operator==(const SpirvPhysicalPointerKey&) const = default;
};

struct SpirvKeyHash {
  size_t operator()(const ir::Type& type) const {
    return type.hash();
  }

  size_t operator()(const SpirvPointerTypeKey& key) const {
    return ir::hashCombine(key.typeId, uint32_t(key.storageClass));
  }

  size_t operator()(const SpirvImageTypeKey& key) const {
    uint32_t h = key.sampledTypeId;
    h = ir::hashCombine(h, uint32_t(key.dim));
    h = ir::hashCombine(h, key.arrayed);
    h = ir::hashCombine(h, key.multisampled);
    h = ir::hashCombine(h, key.sampled);
    return ir::hashCombine(h, uint32_t(key.format));
  }

  size_t operator()(const SpirvConstantKey& key) const {
    uint32_t h = ir::hashCombine(uint32_t(key.op), key.typeId);
    for (uint32_t word : key.words)
      h = ir::hashCombine(h, word);
    return h;
  }

  size_t operator()(const SpirvParameterKey& key) const {
    return ir::hashCombine(key.function.getId(), key.parameter.getId());
  }

  size_t operator()(const SpirvPhysicalPointerKey& key) const {
    return ir::hashCombine(key.pointee.hash(), key.accessFlags);
  }

  size_t operator()(const SpirvFunctionTypeKey& key) const {
    uint32_t h = key.returnType.hash();
    for (const ir::Type& type : key.parameterTypes)
      h = ir::hashCombine(h, type.hash());
    return h;
  }
};

}
