/*
 * Decides whether the inputs of an op with implicit derivatives can be computed again in a
 * dominating block. canRecomputeAt walks the operand chain with a worklist, stops at values whose
 * block already dominates the target, and gets a rule for each remaining op from classifyChainOp.
 * A single op that may not be repeated rejects the whole chain. The program is only read here, not
 * changed.
 */
#include "irkit/passes/derivative_pass.h"

#include <algorithm>

#include "irkit/util/small_vector.h"

namespace irkit::ir {

namespace {

// How the recompute check treats an op outside the target's dominance.
enum class ChainRule {
  Fail,
  Accept,
  AcceptOperands,
  AcceptTrailingOperands,
  // The gated rules hold only if the option belonging to the op being hoisted is on:
  // hoistSampleChains for ImageSample and ImageComputeLod, hoistDerivativeChains for DerivX and
  // DerivY.
  GatedOperands,
  GatedTrailingOperands,
  DescriptorIndex,
  ReadOnlyLoad,
  PureCall,
};

ChainRule classifyChainOp(OpCode opCode) {
  switch (opCode) {
    case OpCode::Constant:
    case OpCode::Undef:
      return ChainRule::Accept;
    case OpCode::ConvertFtoF:
    case OpCode::Cast:
    case OpCode::ConsumeAs:
    case OpCode::CompositeExtract:
    case OpCode::CompositeConstruct:
    case OpCode::Drain:
      return ChainRule::AcceptOperands;
    // An attachment read is an input like any other: its declaration stays
    // where it is and only the position is examined.
    case OpCode::ParamLoad:
    case OpCode::PushDataLoad:
    case OpCode::InputLoad:
    case OpCode::InputTargetLoad:
    case OpCode::ConstantLoad:
      return ChainRule::AcceptTrailingOperands;
    case OpCode::DescriptorLoad:
      return ChainRule::DescriptorIndex;
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    case OpCode::ConvertItoI:
    case OpCode::ConvertF32toPackedF16:
    case OpCode::ConvertPackedF16toF32:
    case OpCode::CheckSparseAccess:
    case OpCode::BufferQuerySize:
    case OpCode::ImageQuerySize:
    case OpCode::ImageQueryMips:
    case OpCode::ImageQuerySamples:
    case OpCode::ImageSample:
    case OpCode::ImageGather:
    case OpCode::ImageComputeLod:
    case OpCode::Pointer:
    case OpCode::DerivX:
    case OpCode::DerivY:
    case OpCode::Select:
      return ChainRule::GatedOperands;
    case OpCode::InterpolateAtCentroid:
    case OpCode::InterpolateAtSample:
    case OpCode::InterpolateAtOffset:
      return ChainRule::GatedTrailingOperands;
    case OpCode::BufferLoad:
    case OpCode::ImageLoad:
      return ChainRule::ReadOnlyLoad;
    case OpCode::FunctionCall:
      return ChainRule::PureCall;
    default:
      if (isInRange(opCode, OpCode::FEq, OpCode::UGe) || isInRange(opCode, OpCode::BAnd, OpCode::BNot)
       || isInRange(opCode, OpCode::FAbs, OpCode::FLog2Legacy) || isInRange(opCode, OpCode::IAnd, OpCode::UFindMsb)
       || isInRange(opCode, OpCode::IAdd, OpCode::UMSad))
        return ChainRule::GatedOperands;
      // Anything unlisted is rejected, so a new opcode stays out of hoisted chains until it gets a
      // case or falls into one of the ranges above.
      return ChainRule::Fail;
  }
}

}

bool DerivativePass::canRecomputeAt(const Op& op, SsaDef block) {
  bool gate = false;
  util::small_vector<SsaDef, 1024> list;

  switch (op.getOpCode()) {
    case OpCode::ImageSample:
      gate = m_options.hoistSampleChains;
      // The sample itself stays in its block and only receives gradients, so just its coordinate
      // has to be available at the target.
      list.push_back(op.getOperandDef(3));
      break;
    case OpCode::ImageComputeLod:
    case OpCode::DerivX:
    case OpCode::DerivY:
      gate = op.getOpCode() == OpCode::ImageComputeLod ? m_options.hoistSampleChains : m_options.hoistDerivativeChains;
      for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++)
        list.push_back(op.getOperandDef(i));
      break;
    default:
      return false;
  }

  // The list grows while it is walked, so its size is read again each round.
  for (uint32_t j = 0; j < list.size(); j++) {
    SsaDef def = list[j];
    const Op& x = m_builder.getOp(def);

    // Null operands read as opcode 0 and are passed over. A def found earlier in the list was
    // handled already, so a value used twice, as in x * x, is examined once.
    if (!uint16_t(x.getOpCode()) || std::find(list.begin(), list.begin() + j, def) != list.begin() + j)
      continue;

    // A value whose block dominates the target can be used there as it is, and its operands need
    // no look. Declarative ops skip this test and go straight to the rules.
    if (!x.isDeclarative()) {
      SsaDef home = findBlock(def);
      if (home && m_dominance->blockDominates(home, block))
        continue;
    }

    uint32_t first = 0;

    switch (classifyChainOp(x.getOpCode())) {
      case ChainRule::Fail:
        return false;
      case ChainRule::Accept:
        continue;
      case ChainRule::AcceptOperands:
        break;
      case ChainRule::AcceptTrailingOperands:
        first = 1;
        break;
      case ChainRule::GatedOperands:
        if (!gate)
          return false;
        break;
      case ChainRule::GatedTrailingOperands:
        if (!gate)
          return false;
        first = 1;
        break;
      case ChainRule::DescriptorIndex:
        if (!m_options.hoistDescriptorLoads)
          return false;
        // Only the index is followed; operand 0 is the declaration, which is not recomputed.
        list.push_back(x.getOperandDef(1));
        continue;
      case ChainRule::ReadOnlyLoad:
        // Writable memory could hold a different value at the earlier point, so a load is repeated
        // only from a read-only descriptor.
        if (!gate || !isReadOnlyDescriptor(m_builder.getOperandOp(x, 0)))
          return false;
        break;
      case ChainRule::PureCall:
        // Operand 0 is the callee. It is tested for side effects, because hoisting would run them
        // an extra time, and is then left out of the chain.
        if (!gate || m_divergence->hasSideEffects(x.getOperandDef(0)))
          return false;
        first = 1;
        break;
    }

    for (uint32_t i = first; i < x.getFirstLiteralOperandIndex(); i++)
      list.push_back(x.getOperandDef(i));
  }

  return true;
}

bool DerivativePass::isReadOnlyDescriptor(const Op& descriptor) const {
  if (descriptor.getType() == Type(ScalarType::UavCounter))
    return false;

  if (descriptor.getType() != Type(ScalarType::Uav))
    return true;

  const Op& declaration = m_builder.getOperandOp(descriptor, 0);
  uint32_t index = declaration.getFirstLiteralOperandIndex() + 4u;

  // Without the flag operand nothing shows that the UAV is read-only, so the answer is no.
  if (index >= declaration.getOperandCount())
    return false;

  return (declaration.getOperand(index).getValue() & uint64_t(UavFlag::ReadOnly)) != 0;
}

}
