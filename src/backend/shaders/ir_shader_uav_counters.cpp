// UAV counters: buffer addresses in push data used through two generated
// atomic functions where the budget allows, storage-buffer bindings
// elsewhere.

#include <algorithm>

#include "backend/shaders/ir_shader_lowering.h"
#include "irkit/ir/opcode.h"

namespace vexa {

namespace {

using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::SsaDef;

constexpr uint32_t AtomicInc = uint32_t(irkit::ir::AtomicOp::Inc);
constexpr uint32_t AtomicDec = uint32_t(irkit::ir::AtomicOp::Dec);

uint32_t viewOperand(const Op& view, uint32_t index) { return uint32_t(view.getOperand(index).getValue()); }

}  // namespace

// Operand 1 of a counter is the UAV it belongs to, and the order follows that view's register.
bool VexaIrShaderLowering::compareCounterRegister(SsaDef a, SsaDef b) const {
  return viewOperand(m_builder.getOperandOpOfDef(a, 1), 2) < viewOperand(m_builder.getOperandOpOfDef(b, 1), 2);
}

void VexaIrShaderLowering::lowerUavCounters() {
  if (m_uavCounters.empty())
    return;
  std::stable_sort(m_uavCounters.begin(), m_uavCounters.end(),
                   [this](SsaDef a, SsaDef b) { return compareCounterRegister(a, b); });
  const uint32_t limit = getPushDataLimit();

  bool slots = limit >= m_pushDataSize + 8 && m_createInfo.bufferLoweringThreshold < 5;
  for (SsaDef counter : m_uavCounters) {
    const Op& view = m_builder.getOperandOpOfDef(counter, 1);
    // One counter of an arrayed view is enough to send all counters to bindings, since a slot
    // holds a single address.
    slots = slots && view.getOperandCount() >= 4 && viewOperand(view, 3) == 1;
  }

  uint32_t placed = 0;
  if (slots) {
    m_pushDataAlignment = std::max(m_pushDataAlignment, 8u);
    const uint32_t base = (m_pushDataSize + m_pushDataAlignment - 1) / m_pushDataAlignment * m_pushDataAlignment;
    m_pushDataSize = base;
    // Takes as many counters as fit: with base 40 and limit 64 there is room for (64 - 40) / 8 =
    // 3. Of five counters, the last two in register order then go to the loop at the end.
    const uint32_t count = std::min(uint32_t(m_uavCounters.size()), (limit - base) / 8);
    irkit::ir::Type type;
    for (uint32_t i = 0; i < count; i++)
      type.addStructMember(irkit::ir::ScalarType::U64);
    const SsaDef block = m_builder.add(Op::DclPushData(type, m_entryPoint, base, irkit::ir::ShaderStage(m_irStage)));

    // placed is both the index into the sorted counters and the member number in the block. After
    // the loop it marks the first counter that still needs a binding.
    for (; placed < m_uavCounters.size() && limit >= m_pushDataSize + 8; placed++) {
      const SsaDef counter = m_uavCounters[placed];
      // Has to be built while the counter's declaration still exists, as it is removed at the end
      // of this pass.
      VexaShaderBinding binding = makeCounterBinding(counter);
      binding.flags = 4;
      binding.arraySize = 1;
      binding.pushOffset = uint16_t(m_pushDataSize + 32);
      addBinding(binding);
      markPushDataDwords(m_pushDataSize, 2);
      m_pushDataSize += 8;
      setMemberName(block, placed, getDebugName(counter));

      DefList64 uses;
      m_builder.getUses(counter, uses);
      for (SsaDef use : uses) {
        if (m_builder.getOp(use).getOpCode() == OpCode::DescriptorLoad)
          lowerCounterAccess(use, block, placed);
        else
          m_builder.remove(use);
      }
      m_builder.remove(counter);
    }
  }

  // Starts at 0 when no slots were used, so every counter gets a binding. These keep their
  // declarations.
  for (uint32_t i = placed; i < m_uavCounters.size(); i++) {
    const Op& view = m_builder.getOperandOpOfDef(m_uavCounters[i], 1);
    VexaShaderBinding binding = makeCounterBinding(m_uavCounters[i]);
    // Matches the set that mapDescriptor derives from kind 26.
    binding.set = 4;
    binding.binding = uint16_t(viewOperand(view, 2));
    binding.arraySize = getArraySize(view);
    addBinding(binding);
  }
}

// A storage buffer read and written; set, binding and push offset are the
// caller's.
VexaShaderBinding VexaIrShaderLowering::makeCounterBinding(SsaDef counter) const {
  const Op& view = m_builder.getOperandOpOfDef(counter, 1);
  VexaShaderBinding binding;
  binding.descriptorType = 7;
  binding.stages = uint8_t(m_metadata.stage);
  binding.resourceIndex = getResourceIndex(26, viewOperand(view, 1), viewOperand(view, 2));
  binding.viewType = 255;
  // Both shader-read and shader-write, since counting does both.
  binding.access = 0x60;
  return binding;
}

void VexaIrShaderLowering::lowerCounterAccess(SsaDef load, SsaDef block, uint32_t member) {
  DefList64 uses;
  m_builder.getUses(load, uses);
  // A block whose type is not a struct is loaded whole, without a member number.
  const SsaDef address = m_builder.getOp(block).getType().isStructType() ? m_builder.makeConstantU32(member) : SsaDef();
  // The load's def now stands for the 64-bit address, which is why it can be passed to the calls
  // below as it is.
  m_builder.rewriteOp(load, Op::PushDataLoad(irkit::ir::ScalarType::U64, block, address));

  for (SsaDef use : uses) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() != OpCode::CounterAtomic)
      continue;
    const SsaDef function = getCounterFunction(uint32_t(op.getOperand(1).getValue()));
    Op call = Op::FunctionCall(irkit::ir::ScalarType::U32, function);
    call.addOperand(load);
    m_builder.rewriteOp(use, std::move(call));
  }
}

// Builds one function per operation for the whole shader and reuses it for every counter. Callers
// pass Inc or Dec; any other value would end up in the decrement slot.
SsaDef VexaIrShaderLowering::getCounterFunction(uint32_t atomicOp) {
  SsaDef& cached = atomicOp == AtomicInc ? m_counterIncFunction : m_counterDecFunction;
  if (cached)
    return cached;

  // Operand 0 of the entry point is its function. Everything here is inserted before it, so the
  // new function stands complete ahead of the main one.
  const SsaDef main = m_builder.getOp(m_entryPoint).getOperandDef(0);
  const SsaDef param = m_builder.add(Op::DclParam(irkit::ir::ScalarType::U64));
  m_builder.add(Op::DebugName(param, "va"));
  Op functionOp = Op::Function(irkit::ir::ScalarType::U32);
  functionOp.addOperand(param);
  const SsaDef function = m_builder.addBefore(main, std::move(functionOp));
  cached = function;
  m_builder.add(Op::DebugName(function, atomicOp == AtomicInc ? "uav_ctr_inc" : "uav_ctr_dec"));

  // The two later labels come first because the entry label and the branch name them. The final
  // order is entry, access, done.
  const SsaDef access = m_builder.addBefore(main, Op::Label());
  const SsaDef done = m_builder.addBefore(main, Op::Label());
  Op entryLabel(OpCode::Label, irkit::ir::Type());
  entryLabel.addOperand(done).addOperand(irkit::ir::Construct::StructuredSelection);
  const SsaDef entry = m_builder.addAfter(function, std::move(entryLabel));

  const SsaDef address = m_builder.addBefore(access, Op::ParamLoad(irkit::ir::ScalarType::U64, function, param));
  const SsaDef zero64 = m_builder.makeConstantZero(irkit::ir::ScalarType::U64);
  // A zero address means there is no counter to touch: the atomic is skipped and the call answers
  // 0.
  const SsaDef valid = m_builder.addBefore(access, Op::INe(irkit::ir::ScalarType::Bool, address, zero64));
  m_builder.addBefore(access, Op::BranchConditional(valid, access, done));

  Op pointerOp(OpCode::Pointer, irkit::ir::ScalarType::U32);
  pointerOp.addOperand(address).addOperand(uint64_t(0));
  const SsaDef pointer = m_builder.addBefore(done, std::move(pointerOp));
  Op atomic(OpCode::MemoryAtomic, irkit::ir::ScalarType::U32);
  atomic.addOperand(pointer).addOperand(SsaDef()).addOperand(SsaDef()).addOperand(uint64_t(atomicOp));
  // With the counter at 5, an increment answers 5 and leaves 6; a decrement leaves 4 and answers 5
  // - 1 = 4.
  SsaDef value = m_builder.addBefore(done, std::move(atomic));
  // The atomic answers the value before the operation; a decrement
  // answers the counter as it leaves it.
  if (atomicOp == AtomicDec)
    value = m_builder.addBefore(done, Op::ISub(irkit::ir::ScalarType::U32, value, m_builder.makeConstantU32(1)));
  m_builder.addBefore(done, Op::Branch(done));

  Op phi(OpCode::Phi, irkit::ir::ScalarType::U32);
  // One pair for each way into the last block: from access with the counter value, from entry with
  // 0.
  phi.addOperandPair(access, value).addOperandPair(entry, m_builder.makeConstantU32(0));
  const SsaDef result = m_builder.addBefore(main, std::move(phi));
  m_builder.addBefore(main, Op::Return(irkit::ir::ScalarType::U32, result));
  m_builder.addBefore(main, Op::FunctionEnd());
  return function;
}

}  // namespace vexa
