/*
 * Moves the callers of a converted function to its widened signature. Every shared temporary is
 * loaded and passed as an extra argument, and the value returned for it is stored back after the
 * call. This has to run before rewriteCallee, since the old return type is read from the function
 * op that rewriteCallee replaces.
 */
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"

namespace irkit::ir {

void FunctionCleanupPass::rewriteCallSites(SsaDef function, const SharedTemporaryList& records) {
  Type oldType = m_builder.getOp(function).getType();
  Type widened = widenReturnType(oldType, records);
  uint32_t oldMembers = oldType.getStructMemberCount();
  bool splitResult = !widened.isArrayType() && widened.getStructMemberCount() > 1;

  // The new calls become users too; only the calls seen now are rewritten.
  util::small_vector<SsaDef, 256> calls;
  m_builder.getUses(function, calls);

  for (SsaDef call : calls) {
    const Op& oldCall = m_builder.getOp(call);
    if (oldCall.getOpCode() != OpCode::FunctionCall)
      continue;

    Op newCall = oldCall;
    newCall.setType(widened);

    for (const SharedTemporary& record : records) {
      // In a caller that is converted later, this load and the store below are redirected to that
      // caller's private copy.
      SsaDef load = m_builder.addBefore(call, Op(OpCode::TmpLoad, m_builder.getOp(record.sharedTmp).getType())
        .addOperand(record.sharedTmp));
      newCall.addOperand(m_builder.addBefore(call, Op::ConsumeAs(recordType(record), load)));
    }

    SsaDef result = m_builder.addBefore(call, std::move(newCall));

    for (uint32_t i = 0; i < records.size(); i++) {
      const SharedTemporary& record = records[i];
      SsaDef value = result;
      // A void function with one record returns the bare value, so nothing is extracted. Otherwise
      // records follow the old members: with two old members, record 1 is member 3.
      if (splitResult) {
        value = m_builder.addBefore(call, Op::CompositeExtract(recordType(record), result,
          m_builder.makeConstantU32(oldMembers + i)));
      }
      const Type& sharedType = m_builder.getOp(record.sharedTmp).getType();
      SsaDef converted = m_builder.addBefore(call, Op::ConsumeAs(sharedType, value));
      m_builder.addBefore(call, Op(OpCode::TmpStore, Type()).addOperand(record.sharedTmp).addOperand(converted));
    }

    // A call with a result keeps its def and becomes the old value, so its users need no change.
    if (oldType.isVoidType()) {
      m_builder.remove(call);
    } else if (oldMembers == 1) {
      m_builder.rewriteOp(call, Op::CompositeExtract(Type(oldType.getBaseType(0)), result,
        m_builder.makeConstantU32(0)));
    } else {
      Op rebuilt(OpCode::CompositeConstruct, oldType);
      for (uint32_t j = 0; j < oldMembers; j++) {
        rebuilt.addOperand(m_builder.addBefore(call, Op::CompositeExtract(Type(oldType.getBaseType(j)), result,
          m_builder.makeConstantU32(j))));
      }
      m_builder.rewriteOp(call, std::move(rebuilt));
    }
  }
}

}
