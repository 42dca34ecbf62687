// Barriers, geometry-shader emission, demotion and the brackets of
// rasterizer-ordered critical sections.

#include "irkit/spirv/spirv_builder.h"

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

namespace {

// Storage bits of the memory types a barrier or lock covers.
uint32_t getStorageSemantics(ir::MemoryType types) {
  uint32_t semantics = 0;
  if (hasAnyFlag(types, ir::MemoryType::Lds))
    semantics |= uint32_t(spv::MemorySemanticsMask::WorkgroupMemory);
  if (hasAnyFlag(types, ir::MemoryType::Uav))
    semantics |= uint32_t(spv::MemorySemanticsMask::UniformMemory | spv::MemorySemanticsMask::ImageMemory);
  return semantics;
}

// Ordering and availability bits plus the storage bits; nothing at all for
// an empty set of memory types.
uint32_t getOrderedSemantics(ir::MemoryType types, spv::MemorySemanticsMask order) {
  if (!uint32_t(types))
    return 0;
  return uint32_t(order) | getStorageSemantics(types);
}

}

void SpirvBuilder::emitBarrier(const ir::Op& op) {
  uint32_t count = op.getOperandCount();
  auto execScope = ir::Scope(op.getOperand(0).getValue());
  auto memScope = ir::Scope(op.getOperand(1).getValue());
  auto types = ir::MemoryType(op.getOperand(2).getValue());

  spv::Scope memory = count >= 2u ? translateScope(memScope) : spv::Scope::Invocation;
  uint32_t semantics = getOrderedSemantics(types, spv::MemorySemanticsMask::AcquireRelease
    | spv::MemorySemanticsMask::MakeAvailable | spv::MemorySemanticsMask::MakeVisible);

  // Vulkan has no execution barrier beyond the workgroup.
  if (count && execScope == ir::Scope::Global)
    fail("Execution barrier of scope Global");

  if (count && execScope != ir::Scope::Thread) {
    pushInstruction(m_code, spv::Op::OpControlBarrier, getConstantU32Id(uint32_t(translateScope(execScope))),
      getConstantU32Id(uint32_t(memory)), getConstantU32Id(semantics));
    return;
  }

  // A memory barrier that covers no memory orders nothing, and Vulkan
  // rejects one without an ordering or a storage class.
  if (!semantics)
    return;

  pushInstruction(m_code, spv::Op::OpMemoryBarrier, getConstantU32Id(uint32_t(memory)),
    getConstantU32Id(semantics));
}

void SpirvBuilder::emitGeometryEmit(const ir::Op& op) {
  bool isVertex = op.getOpCode() == ir::OpCode::EmitVertex;

  if (!hasMultipleStreams()) {
    pushInstruction(m_code, isVertex ? spv::Op::OpEmitVertex : spv::Op::OpEndPrimitive);
    return;
  }

  uint32_t streamId = getConstantU32Id(uint32_t(op.getOperand(0).getValue()));
  pushInstruction(m_code, isVertex ? spv::Op::OpEmitStreamVertex : spv::Op::OpEndStreamPrimitive, streamId);
}

void SpirvBuilder::emitDemote(const ir::Op& op) {
  enableCapability(spv::Capability::DemoteToHelperInvocation);
  pushInstruction(m_code, spv::Op::OpDemoteToHelperInvocation);
}

void SpirvBuilder::emitRovLockBegin(const ir::Op& op) {
  auto types = ir::MemoryType(op.getOperand(0).getValue());
  auto scope = ir::RovScope(op.getOperand(1).getValue());

  switch (scope) {
    case ir::RovScope::Sample:
      enableCapability(spv::Capability::FragmentShaderSampleInterlockEXT);
      emitExecutionMode(spv::ExecutionMode::SampleInterlockOrderedEXT);
      break;
    case ir::RovScope::Pixel:
      enableCapability(spv::Capability::FragmentShaderPixelInterlockEXT);
      emitExecutionMode(spv::ExecutionMode::PixelInterlockOrderedEXT);
      break;
    case ir::RovScope::VrsBlock:
      enableCapability(spv::Capability::FragmentShaderShadingRateInterlockEXT);
      emitExecutionMode(spv::ExecutionMode::ShadingRateInterlockOrderedEXT);
      break;
    default:
      // Interlock has one granularity per shader; a set of several, or
      // none, names no execution mode.
      fail("Unsupported ordered-lock scope ", scope);
  }

  pushInstruction(m_code, spv::Op::OpBeginInvocationInterlockEXT);

  // What earlier invocations wrote inside their critical section becomes
  // visible once the lock is held.
  uint32_t semantics = getOrderedSemantics(types,
    spv::MemorySemanticsMask::Acquire | spv::MemorySemanticsMask::MakeVisible);
  if (semantics) {
    pushInstruction(m_code, spv::Op::OpMemoryBarrier, getConstantU32Id(uint32_t(spv::Scope::QueueFamily)),
      getConstantU32Id(semantics));
  }
}

void SpirvBuilder::emitRovLockEnd(const ir::Op& op) {
  auto types = ir::MemoryType(op.getOperand(0).getValue());

  // Released before the critical section ends, mirroring the acquire.
  uint32_t semantics = getOrderedSemantics(types,
    spv::MemorySemanticsMask::Release | spv::MemorySemanticsMask::MakeAvailable);
  if (semantics) {
    pushInstruction(m_code, spv::Op::OpMemoryBarrier, getConstantU32Id(uint32_t(spv::Scope::QueueFamily)),
      getConstantU32Id(semantics));
  }

  pushInstruction(m_code, spv::Op::OpEndInvocationInterlockEXT);
}

}
