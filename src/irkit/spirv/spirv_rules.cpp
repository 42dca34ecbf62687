/*
 * Translates IR scopes, flags, opcodes and declarations into the SPIR-V scopes, masks, storage
 * classes and opcodes that instructions are built from. The functions keep no state, so they can
 * be called in any order. Three of them judge a UAV by its flags and the shader stage under one
 * shared condition: a texel access is marked non-private exactly where the memory scope comes out
 * wider than Invocation. A change to that condition has to be made in all three.
 */
#include "irkit/spirv/spirv_rules.h"

namespace irkit::spirv {

using ir::OpCode;

spv::Scope translateScope(ir::Scope scope) {
  switch (scope) {
    case ir::Scope::Thread: return spv::Scope::Invocation;
    // SPIR-V has no quad scope; a subgroup is the narrowest one that holds a whole quad.
    case ir::Scope::Quad: return spv::Scope::Subgroup;
    case ir::Scope::Subgroup: return spv::Scope::Subgroup;
    case ir::Scope::Workgroup: return spv::Scope::Workgroup;
    // Under the Vulkan memory model, Device scope would need a capability of its own,
    // VulkanMemoryModelDeviceScope.
    case ir::Scope::Global: return spv::Scope::QueueFamily;
  }
  return spv::Scope::Invocation;
}

spv::Scope widestScope(spv::Scope a, spv::Scope b) {
  // Listed from wide to narrow, so the first match is the widest. Comparing the enum values would
  // not work: Device is 1, Invocation 4 and QueueFamily 5.
  for (spv::Scope scope : { spv::Scope::Device, spv::Scope::QueueFamily,
                            spv::Scope::Workgroup, spv::Scope::Subgroup }) {
    if (a == scope || b == scope)
      return scope;
  }
  return spv::Scope::Invocation;
}

spv::Scope getUavMemoryScope(ir::UavFlag flags, ir::ShaderStage stage) {
  // Tested before Coherent, so a UAV that is both read-only and coherent still gets Invocation.
  if (hasAnyFlag(flags, ir::UavFlag::ReadOnly | ir::UavFlag::WriteOnly))
    return spv::Scope::Invocation;
  if (hasAnyFlag(flags, ir::UavFlag::Coherent))
    return spv::Scope::QueueFamily;
  return stage == ir::ShaderStage::Compute ? spv::Scope::Workgroup : spv::Scope::Invocation;
}

uint32_t getMemorySemantics(ir::MemoryType types, spv::MemorySemanticsMask order) {
  if (!uint32_t(types))
    return 0;

  uint32_t semantics = uint32_t(order);
  if (hasAnyFlag(types, ir::MemoryType::Lds))
    semantics |= uint32_t(spv::MemorySemanticsMask::WorkgroupMemory);
  if (hasAnyFlag(types, ir::MemoryType::Uav))
    semantics |= uint32_t(spv::MemorySemanticsMask::UniformMemory | spv::MemorySemanticsMask::ImageMemory);
  // Both tests compare for equality, so the order must be passed without extra bits. Acquire gains
  // MakeVisible, Release gains MakeAvailable and AcquireRelease gains both; SPIR-V allows
  // MakeVisible only with acquire and MakeAvailable only with release semantics.
  if (order != spv::MemorySemanticsMask::Release)
    semantics |= uint32_t(spv::MemorySemanticsMask::MakeVisible);
  if (order != spv::MemorySemanticsMask::Acquire)
    semantics |= uint32_t(spv::MemorySemanticsMask::MakeAvailable);
  return semantics;
}

uint32_t getFpFastMathMode(ir::OpFlag flags) {
  uint32_t mode = 0;
  // Precise withholds just the bits that let an expression be rewritten; the three below follow
  // their own flags. AllowTransform is valid only along with AllowReassoc and AllowContract.
  if (!hasAnyFlag(flags, ir::OpFlag::Precise)) {
    mode |= uint32_t(spv::FPFastMathModeMask::AllowRecip | spv::FPFastMathModeMask::AllowContract
                   | spv::FPFastMathModeMask::AllowReassoc | spv::FPFastMathModeMask::AllowTransform);
  }
  if (hasAnyFlag(flags, ir::OpFlag::NoNan))
    mode |= uint32_t(spv::FPFastMathModeMask::NotNaN);
  if (hasAnyFlag(flags, ir::OpFlag::NoInf))
    mode |= uint32_t(spv::FPFastMathModeMask::NotInf);
  if (hasAnyFlag(flags, ir::OpFlag::NoSz))
    mode |= uint32_t(spv::FPFastMathModeMask::NSZ);
  return mode;
}

bool isFloatModeOp(const ir::Op& op) {
  const ir::Type& type = op.getType();
  if (type.isArrayType() || type.getStructMemberCount() != 1)
    return false;

  switch (type.getBaseType(0).getBaseType()) {
    // The type tested is that of the result, and comparisons return Bool. Other ops with a Bool
    // result are turned away by the opcode checks below.
    case ir::ScalarType::Bool:
    case ir::ScalarType::F16:
    case ir::ScalarType::F32:
    case ir::ScalarType::F64:
    case ir::ScalarType::MinF16:
    case ir::ScalarType::MinF10:
      break;
    default:
      return false;
  }

  OpCode opCode = op.getOpCode();
  // Relies on the enum order: an opcode inserted between FEq and FGe counts as a float comparison.
  if (opCode >= OpCode::FEq && opCode <= OpCode::FGe)
    return true;

  switch (opCode) {
    case OpCode::FAbs: case OpCode::FNeg: case OpCode::FAdd: case OpCode::FSub:
    case OpCode::FMul: case OpCode::FMad: case OpCode::FDiv: case OpCode::FRcp:
    case OpCode::FSqrt: case OpCode::FRsq: case OpCode::FExp2: case OpCode::FLog2:
    case OpCode::FFract: case OpCode::FRound: case OpCode::FMin: case OpCode::FMax:
    case OpCode::FClamp: case OpCode::FSin: case OpCode::FCos: case OpCode::FSgn:
      return true;
    default:
      return false;
  }
}

bool isPatchConstantIo(const ir::Op& declaration, ir::ShaderStage stage) {
  OpCode opCode = declaration.getOpCode();
  bool hullOutput = stage == ir::ShaderStage::Hull
    && (opCode == OpCode::DclOutput || opCode == OpCode::DclOutputBuiltIn);
  bool domainInput = stage == ir::ShaderStage::Domain
    && (opCode == OpCode::DclInput || opCode == OpCode::DclInputBuiltIn);
  if (!hullOutput && !domainInput)
    return false;

  // Built-ins are settled by name before the array test, because the tessellation factors are
  // arrays themselves and would otherwise pass for per-vertex data.
  if (opCode == OpCode::DclOutputBuiltIn || opCode == OpCode::DclInputBuiltIn) {
    auto builtIn = ir::BuiltIn(declaration.getOperand(1).getValue());
    return builtIn == ir::BuiltIn::TessFactorInner || builtIn == ir::BuiltIn::TessFactorOuter;
  }
  return !declaration.getType().isArrayType();
}

spv::Op getAccessChainOpcode(const ir::Op& op) {
  return hasAnyFlag(op.getFlags(), ir::OpFlag::InBounds)
    ? spv::Op::OpInBoundsAccessChain : spv::Op::OpAccessChain;
}

spv::StorageClass getStorageClass(ir::OpCode opCode) {
  switch (opCode) {
    case OpCode::ParamLoad:
      return spv::StorageClass::Function;
    case OpCode::TmpLoad:
    case OpCode::TmpStore:
    case OpCode::ScratchLoad:
    case OpCode::ScratchStore:
      return spv::StorageClass::Private;
    case OpCode::LdsLoad:
    case OpCode::LdsStore:
      return spv::StorageClass::Workgroup;
    case OpCode::PushDataLoad:
      return spv::StorageClass::PushConstant;
    case OpCode::InputLoad:
      return spv::StorageClass::Input;
    case OpCode::OutputLoad:
    case OpCode::OutputStore:
      return spv::StorageClass::Output;
    // A new opcode that accesses a variable needs a case above, or its pointers are typed as
    // UniformConstant.
    default:
      return spv::StorageClass::UniformConstant;
  }
}

// Used for SRVs and UAVs alike, so both declarations must keep the kind at operand 4.
ir::ResourceKind getResourceKind(const ir::Op& declaration) {
  return ir::ResourceKind(declaration.getOperand(4).getValue());
}

ir::UavFlag getUavFlags(const ir::Op& declaration) {
  return ir::UavFlag(declaration.getOperand(5).getValue());
}

bool isBufferBlockDescriptor(const ir::Op& declaration) {
  switch (declaration.getOpCode()) {
    case OpCode::DclCbv:
    case OpCode::DclUavCounter:
      return true;
    case OpCode::DclSrv:
    case OpCode::DclUav: {
      ir::ResourceKind kind = getResourceKind(declaration);
      return kind == ir::ResourceKind::BufferStructured || kind == ir::ResourceKind::BufferRaw;
    }
    default:
      return false;
  }
}

void addUavTexelOperands(uint32_t& mask, const ir::Op& declaration, const ir::Op& access,
    ir::ShaderStage stage) {
  ir::UavFlag flags = getUavFlags(declaration);
  bool precise = hasAnyFlag(access.getFlags(), ir::OpFlag::Precise);

  // Leaves before the precise check too, so a read-only UAV gets neither operand.
  if (hasAnyFlag(flags, ir::UavFlag::ReadOnly))
    return;

  if (!hasAnyFlag(flags, ir::UavFlag::WriteOnly)
   && (hasAnyFlag(flags, ir::UavFlag::Coherent) || stage == ir::ShaderStage::Compute))
    mask |= uint32_t(spv::ImageOperandsMask::NonPrivateTexel);

  // Independent of the test above: a precise access to a write-only UAV gets VolatileTexel alone.
  if (precise)
    mask |= uint32_t(spv::ImageOperandsMask::VolatileTexel);
}

void addNonPrivateTexelOperand(uint32_t& mask, const ir::Op& declaration, ir::ShaderStage stage) {
  ir::UavFlag flags = getUavFlags(declaration);
  if (hasAnyFlag(flags, ir::UavFlag::ReadOnly | ir::UavFlag::WriteOnly))
    return;

  if (hasAnyFlag(flags, ir::UavFlag::Coherent) || stage == ir::ShaderStage::Compute)
    mask |= uint32_t(spv::ImageOperandsMask::NonPrivateTexel);
}

}
