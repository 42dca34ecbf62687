// Scoped control flow in the interpreter: the bracketing ops of scoped
// ifs, loops and switches run as jumps within the flat op list, so a
// scoped program and its block form can be compared run for run. Each op
// finds its construct through operand 0, as the conversion to blocks does.

#include "irkit/interp/machine.h"

namespace irkit::test::interp {

using ir::OpCode;
using ir::SsaDef;

namespace {

// The op after the one operand 0 of the op at def names.
SsaDef afterOperand(const ir::Builder& builder, SsaDef def) {
  return builder.getNextDef(builder.getOp(def).getOperandDef(0));
}

// The first op of the construct between its opener and its closer with the
// opcode and, for cases, the selector's value.
SsaDef findInConstruct(const ir::Builder& builder, SsaDef opener, OpCode opCode, const Scalar* selector,
    ir::ScalarType selectorType) {
  SsaDef end = builder.getOp(opener).getOperandDef(0);
  for (SsaDef def = builder.getNextDef(opener); def && def != end; def = builder.getNextDef(def)) {
    const ir::Op& op = builder.getOp(def);
    if (op.getOpCode() != opCode || op.getOperandDef(0) != opener)
      continue;
    if (!selector || normalizeBits(selectorType, op.getOperand(1).getValue()) == selector->bits)
      return def;
  }
  return SsaDef();
}

}

bool Machine::stepScoped(Frame& frame, const ir::Op& op, SsaDef& next) {
  SsaDef construct = op.getOperandDef(0);
  OpCode opener = OpCode(0);

  switch (op.getOpCode()) {
    case OpCode::ScopedElse:
    case OpCode::ScopedEndIf: opener = OpCode::ScopedIf; break;
    case OpCode::ScopedLoopBreak:
    case OpCode::ScopedLoopContinue:
    case OpCode::ScopedEndLoop: opener = OpCode::ScopedLoop; break;
    case OpCode::ScopedSwitchCase:
    case OpCode::ScopedSwitchDefault:
    case OpCode::ScopedSwitchBreak:
    case OpCode::ScopedEndSwitch: opener = OpCode::ScopedSwitch; break;
    default: construct = op.getDef(); opener = op.getOpCode(); break;
  }

  if (m_builder.getOp(construct).getOpCode() != opener || !m_builder.getOp(construct).getOperandDef(0)) {
    fail(Status::Malformed, op, "names no construct of its kind");
    return false;
  }

  switch (op.getOpCode()) {
    case OpCode::ScopedIf: {
      const Value& condition = valueOf(frame, op.getOperandDef(1));
      if (condition.scalars.size() != 1 || !condition.scalars[0].defined) {
        fail(Status::UndefinedControl, op, "undefined condition");
        return false;
      }
      if (condition.scalars[0].bits) {
        next = m_builder.getNextDef(op.getDef());
      } else {
        SsaDef otherwise = findInConstruct(m_builder, op.getDef(), OpCode::ScopedElse, nullptr, ir::ScalarType::Void);
        next = m_builder.getNextDef(otherwise ? otherwise : op.getOperandDef(0));
      }
      return true;
    }

    case OpCode::ScopedSwitch: {
      const Value& selector = valueOf(frame, op.getOperandDef(1));
      if (selector.scalars.size() != 1 || !selector.scalars[0].defined) {
        fail(Status::UndefinedControl, op, "undefined selector");
        return false;
      }
      // The first case of the value runs; without one the default, else
      // nothing.
      SsaDef target = findInConstruct(m_builder, op.getDef(), OpCode::ScopedSwitchCase,
        &selector.scalars[0], selector.scalarType(0));
      if (!target)
        target = findInConstruct(m_builder, op.getDef(), OpCode::ScopedSwitchDefault, nullptr, ir::ScalarType::Void);
      next = m_builder.getNextDef(target ? target : op.getOperandDef(0));
      return true;
    }

    // The true side's end and the breaks leave the whole construct.
    case OpCode::ScopedElse:
    case OpCode::ScopedLoopBreak:
    case OpCode::ScopedSwitchBreak:
      next = afterOperand(m_builder, construct);
      return true;

    case OpCode::ScopedLoopContinue:
    case OpCode::ScopedEndLoop:
      next = m_builder.getNextDef(construct);
      return true;

    // Loop entry, case and default labels (fall-through) and the ends of
    // ifs and switches run on.
    default:
      next = m_builder.getNextDef(op.getDef());
      return true;
  }
}

}
