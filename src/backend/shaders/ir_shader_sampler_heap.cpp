// Samplers through the device's sampler heap: one heap declaration, a
// push-data block of 16-bit heap indices, and index loads in place of the
// shader's own sampler declarations.

#include <algorithm>

#include "backend/shaders/ir_shader_lowering.h"
#include "irkit/ir/opcode.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::SsaDef;

uint32_t samplerOperand(const Op& op, uint32_t index) { return uint32_t(op.getOperand(index).getValue()); }

}  // namespace

// Compares registers only, not spaces; the stable sort keeps equal registers in their earlier
// order.
bool VexaIrShaderLowering::compareSamplerRegister(SsaDef a, SsaDef b) const {
  return samplerOperand(m_builder.getOp(a), 2) < samplerOperand(m_builder.getOp(b), 2);
}

void VexaIrShaderLowering::lowerSamplers() {
  std::stable_sort(m_samplers.begin(), m_samplers.end(), [this](const VexaIrSamplerEntry& a, const VexaIrSamplerEntry& b) {
    return compareSamplerRegister(SsaDef(a.decl), SsaDef(b.decl));
  });
  // Comes after the sort and before any sampler is lowered: it hands out the slot numbers in
  // sorted order, and lowerSampler reads them.
  const SsaDef block = createSamplerHeapBlock();
  m_bindingLayout.addSamplerHeapEntry({uint8_t(m_metadata.stage), 0, 0});

  Op heapOp(OpCode::DclSampler, irkit::ir::Type());
  heapOp.addOperand(m_entryPoint).addOperand(uint64_t(0)).addOperand(uint64_t(0)).addOperand(uint64_t(0));
  const SsaDef heap = m_builder.add(std::move(heapOp));
  m_builder.add(Op::DebugName(heap, "sampler_heap"));

  SsaDef def = m_builder.getFirstDef();
  // The end is asked for anew on each pass, because index functions are inserted at the code start
  // during the walk. The heap is itself a DclSampler and must be passed over, or it would be
  // lowered into itself.
  while (def && def != m_builder.getCodeStart()) {
    if (m_builder.getOp(def).getOpCode() == OpCode::DclSampler && def != heap)
      def = lowerSampler(def, heap, block);
    else
      def = m_builder.getNextDef(def);
  }
}

SsaDef VexaIrShaderLowering::createSamplerHeapBlock() {
  // Rounds up to a whole dword, the unit in which push data is marked: 10 becomes 12.
  const uint32_t offset = (m_pushDataSize + 3) & ~3u;
  m_pushDataSize = offset;

  uint32_t slots = 0;
  for (VexaIrSamplerEntry& entry : m_samplers) {
    const Op& decl = m_builder.getOp(SsaDef(entry.decl));
    // A running sum: arrays of 1, 4 and 2 samplers start at slots 0, 1 and 5, seven slots in all.
    entry.firstIndex = slots;
    entry.count = samplerOperand(decl, 3);
    // An unbounded or empty array has no slots to index: its loads would
    // read the next sampler's.
    if (!entry.count)
      throw VexaError(str::format("VexaIrShaderLowering: Sampler without array size: ", getDebugName(decl.getDef())));
    slots += entry.count;
  }
  // Two 16-bit slots share a dword, rounded up: seven slots mark four dwords.
  markPushDataDwords(offset, (slots + 1) / 2);

  irkit::ir::Type type;
  // An odd count gets one more member, so the block ends on a dword, as Vulkan asks of
  // push-constant sizes. Seven slots make eight members and 16 bytes; member 7 is the pad named
  // below.
  for (uint32_t i = 0; i < slots + (slots & 1); i++)
    type.addStructMember(irkit::ir::ScalarType::U16);
  const SsaDef block =
      m_builder.add(Op::DclPushData(type, m_entryPoint, offset, irkit::ir::ShaderStage(m_irStage)));
  m_pushDataSize += type.byteSize();

  for (const VexaIrSamplerEntry& entry : m_samplers)
    setMemberName(block, entry.firstIndex, getDebugName(SsaDef(entry.decl)));
  if (slots & 1)
    setMemberName(block, slots, "sPad");
  return block;
}

// Points every load of one sampler at the heap, writes its records and removes the declaration.
// The sampler must be in m_samplers with its slots assigned, as the search result is used
// unchecked. The return value is where lowerSamplers continues its walk.
SsaDef VexaIrShaderLowering::lowerSampler(SsaDef decl, SsaDef heap, SsaDef block) {
  DefList64 uses;
  m_builder.getUses(decl, uses);
  VexaIrSamplerEntry* entry = std::find_if(m_samplers.begin(), m_samplers.end(),
                                           [decl](const VexaIrSamplerEntry& e) { return e.decl == decl.getId(); });

  // Names go last: the index function is named after the sampler.
  DefList16 declarations;
  for (SsaDef use : uses) {
    const Op& op = m_builder.getOp(use);
    if (op.isDeclarative())
      declarations.push_back(use);
    if (op.getOpCode() != OpCode::DescriptorLoad)
      continue;
    const Op& indexOp = m_builder.getOperandOp(op, 1);
    SsaDef index;
    // A load without index reads element 0; the index function would be
    // called with no argument.
    if (indexOp.getOpCode() == OpCode::Constant || !op.getOperandDef(1)) {
      const uint32_t element = samplerOperand(indexOp, 0);
      // Past the array, as the index function answers: the default sampler.
      index = element < entry->count ? loadSamplerHeapIndex(use, block, entry->firstIndex, element)
                                     : m_builder.makeConstantU32(0);
    } else {
      // Built on the first dynamic index and kept in the entry, so further loads of the same
      // sampler call the same function.
      if (!entry->indexFunction)
        entry->indexFunction = getSamplerIndexFunction(*entry, block).getId();
      Op call = Op::FunctionCall(irkit::ir::ScalarType::U32, SsaDef(entry->indexFunction));
      // Looked up afresh rather than through op, since ops may have been added to the builder in
      // the meantime.
      call.addOperand(m_builder.getOp(use).getOperandDef(1));
      index = m_builder.addBefore(use, std::move(call));
    }
    const Op& load = m_builder.getOp(use);
    // The load keeps its def, type and flags, so the sampling code that uses it stays as it is.
    Op rewritten = Op::DescriptorLoad(load.getType(), heap, index);
    rewritten.setFlags(load.getFlags());
    m_builder.rewriteOp(use, std::move(rewritten));
  }
  // Must precede the removal of the sampler itself, which these declarations refer to.
  for (SsaDef use : declarations)
    m_builder.remove(use);

  const Op& op = m_builder.getOp(decl);
  const uint32_t space = samplerOperand(op, 1);
  const uint32_t reg = samplerOperand(op, 2);
  // Each array element gets its own record, because each has its own register and its own 16-bit
  // slot.
  for (uint32_t j = 0; j < entry->count; j++) {
    VexaShaderBinding binding;
    binding.stages = uint8_t(m_metadata.stage);
    binding.resourceIndex = getResourceIndex(22, space, reg + j);
    binding.viewType = 255;
    binding.flags = 4;
    binding.arraySize = 1;
    // Operand 1 of the block is its byte offset. With the block at 16 and firstIndex 1, element 2
    // lies at 32 + 16 + 2 * 3 = 70.
    binding.pushOffset = uint16_t(32 + m_builder.getOp(block).getOperand(1).getValue() + 2 * (entry->firstIndex + j));
    addBinding(binding);
  }
  return m_builder.remove(decl);
}

SsaDef VexaIrShaderLowering::loadSamplerHeapIndex(SsaDef before, SsaDef block, uint32_t first, uint32_t k) {
  // The address is the member number in the block, not a byte offset.
  const SsaDef address = m_builder.getOp(block).getType().isStructType() ? m_builder.makeConstantU32(first + k) : SsaDef();
  const SsaDef value = m_builder.addBefore(before, Op::PushDataLoad(irkit::ir::ScalarType::U16, block, address));
  // Slots are unsigned 16-bit values, widened to the 32-bit index that the heap's descriptor load
  // takes.
  return m_builder.addBefore(before, Op::ConvertItoI(irkit::ir::ScalarType::U32, value));
}

// SPIR-V can't select a struct member by a runtime index, so the function loads every slot of the
// array and picks one by comparison. With three samplers from slot 5, index 1 yields slot 6.
SsaDef VexaIrShaderLowering::getSamplerIndexFunction(VexaIrSamplerEntry& entry, SsaDef block) {
  const SsaDef param = m_builder.add(Op::DclParam(irkit::ir::ScalarType::U32));
  m_builder.add(Op::DebugName(param, "index"));
  Op functionOp = Op::Function(irkit::ir::ScalarType::U32);
  functionOp.addOperand(param);
  const SsaDef function = m_builder.addBefore(m_builder.getCodeStart(), std::move(functionOp));
  m_builder.add(Op::DebugName(function, (getDebugName(SsaDef(entry.decl)) + "_load").c_str()));

  // The end goes in first; the body is then built by inserting before it, so ops appear in the
  // order written here.
  const SsaDef end = m_builder.addAfter(function, Op::FunctionEnd());
  m_builder.addBefore(end, Op::Label());
  const SsaDef element = m_builder.addBefore(end, Op::ParamLoad(irkit::ir::ScalarType::U32, function, param));
  // Starts at 0, which survives the chain when no element matches: an index past the array selects
  // the heap's entry 0.
  SsaDef result = m_builder.makeConstantU32(0);
  for (uint32_t k = 0; k < entry.count; k++) {
    const SsaDef value = loadSamplerHeapIndex(end, block, entry.firstIndex, k);
    const SsaDef match =
        m_builder.addBefore(end, Op::IEq(irkit::ir::ScalarType::Bool, element, m_builder.makeConstantU32(k)));
    // A match replaces the result and a mismatch passes the earlier one on, so at most one step
    // changes it.
    result = m_builder.addBefore(end, Op::Select(irkit::ir::ScalarType::U32, match, value, result));
  }
  m_builder.addBefore(end, Op::Return(irkit::ir::ScalarType::U32, result));
  return function;
}

}  // namespace vexa
