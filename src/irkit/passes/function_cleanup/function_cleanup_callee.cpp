/*
 * Gives a converted function its widened signature from the inside. Shared values arrive as
 * parameters, live in the private copies while the body runs, and leave through each return behind
 * the members of the old result. Parameters and members follow the order of the records, which
 * rewriteCallSites relies on as well.
 */
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"

namespace irkit::ir {

void FunctionCleanupPass::rewriteCallee(SsaDef function, const SharedTemporaryList& records) {
  Type oldType = m_builder.getOp(function).getType();
  Type widened = widenReturnType(oldType, records);
  uint32_t oldMembers = oldType.getStructMemberCount();

  Op newFunction = m_builder.getOp(function);
  newFunction.setType(widened);

  // The prologue: each parameter lands in the private copy before the body.
  SsaDef body = getFirstBodyOp(function);
  for (const SharedTemporary& record : records) {
    SsaDef param = m_builder.add(Op::DclParam(recordType(record)));
    newFunction.addOperand(param);
    SsaDef load = m_builder.addBefore(body, Op::ParamLoad(recordType(record), function, param));
    const Type& localType = m_builder.getOp(record.localTmp).getType();
    SsaDef converted = m_builder.addBefore(body, Op::ConsumeAs(localType, load));
    m_builder.addBefore(body, Op(OpCode::TmpStore, Type()).addOperand(record.localTmp).addOperand(converted));
  }

  // The walk starts at the old first body op, so it passes over the prologue inserted ahead of it.
  for (SsaDef def = body; def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() == OpCode::FunctionEnd)
      break;
    if (op.getOpCode() != OpCode::Return)
      continue;

    util::small_vector<SsaDef, 64> members;
    if (!oldType.isVoidType()) {
      SsaDef value = op.getOperandDef(0);
      // A result of several members is taken apart, because the widened type lists them flat next
      // to the records instead of nesting the old struct.
      if (oldMembers > 1) {
        for (uint32_t i = 0; i < oldMembers; i++) {
          members.push_back(m_builder.addBefore(def, Op::CompositeExtract(Type(oldType.getBaseType(i)), value,
            m_builder.makeConstantU32(i))));
        }
      } else {
        members.push_back(value);
      }
    }

    for (const SharedTemporary& record : records) {
      SsaDef load = m_builder.addBefore(def, Op(OpCode::TmpLoad, m_builder.getOp(record.localTmp).getType())
        .addOperand(record.localTmp));
      members.push_back(m_builder.addBefore(def, Op::ConsumeAs(recordType(record), load)));
    }

    SsaDef returned;
    // A single member is returned bare, matching the call sites, which extract only when the
    // widened type has several members. A one-member result with two records builds a struct of
    // three.
    if (members.size() == 1) {
      returned = members[0];
    } else if (members.size() > 1) {
      Op construct(OpCode::CompositeConstruct, widened);
      for (SsaDef member : members)
        construct.addOperand(member);
      returned = m_builder.addBefore(def, std::move(construct));
    }

    m_builder.rewriteOp(def, Op::Return(widened, returned));
  }

  m_builder.rewriteOp(function, std::move(newFunction));
}

}
