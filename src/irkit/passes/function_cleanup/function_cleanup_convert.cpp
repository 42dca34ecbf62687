/*
 * Converts one function so that shared temporaries cross its calls as values. Its accesses are
 * first pointed at private copies, and the way those accesses use the data decides the type each
 * value crosses in. Call sites and callee are then rewritten from the same record list, so that
 * their signatures agree.
 */
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"

#include "irkit/passes/merge_candidate_types.h"

namespace irkit::ir {

namespace {

BasicType firstMemberOf(const Type& type) {
  return type.isVoidType() ? BasicType() : type.getBaseType(0);
}

}

Type widenReturnType(const Type& returnType, const FunctionCleanupPass::SharedTemporaryList& records) {
  Type widened = returnType;
  for (const FunctionCleanupPass::SharedTemporary& record : records)
    widened.addStructMember(record.type);
  return widened;
}

Type recordType(const FunctionCleanupPass::SharedTemporary& record) {
  return record.type.isVoid() ? Type() : Type(record.type);
}

void FunctionCleanupPass::convertFunction(SsaDef function) {
  SharedTemporaryList records;
  auto [first, last] = m_functionTemporaries.equal_range(function);
  for (auto it = first; it != last; ++it) {
    const Op& shared = m_builder.getOp(it->second);
    Op local(OpCode::DclTmp, shared.getType());
    local.addOperand(shared.getOperandDef(0));
    // The type starts out void, meaning no access has given evidence yet.
    records.push_back({ BasicType(), it->second, m_builder.add(std::move(local)) });
  }

  if (records.empty())
    return;

  // Both rewrites build signatures from the record types, so these must be final first. The call
  // sites go before the callee, which replaces the function's return type.
  redirectTemporaryAccesses(function, records);
  resolveSharedTemporaryTypes(records);
  rewriteCallSites(function, records);
  rewriteCallee(function, records);
}

SsaDef FunctionCleanupPass::getFirstBodyOp(SsaDef def) const {
  // Code inserted before the returned op stays behind the function's opening label, if it has one.
  SsaDef next = m_builder.getNextDef(def);
  if (m_builder.getOp(next).getOpCode() == OpCode::Label)
    next = m_builder.getNextDef(next);
  return next;
}

void FunctionCleanupPass::redirectTemporaryAccesses(SsaDef function, SharedTemporaryList& records) {
  for (SsaDef def = getFirstBodyOp(function); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    if (op.getOpCode() == OpCode::FunctionEnd)
      break;
    if (op.getOpCode() != OpCode::TmpLoad && op.getOpCode() != OpCode::TmpStore)
      continue;

    SsaDef tmp = op.getOperandDef(0);
    for (SharedTemporary& record : records) {
      if (record.sharedTmp != tmp)
        continue;
      Op redirected = op;
      redirected.setOperand(0, record.localTmp);
      m_builder.rewriteOp(def, std::move(redirected));
      record.type = mergeAccessType(record.type, m_builder.getOp(def));
      break;
    }
  }
}

BasicType FunctionCleanupPass::mergeAccessType(BasicType candidate, const Op& op) const {
  if (op.getOpCode() == OpCode::TmpLoad) {
    // A load is typed by what its readers convert it to. Call sites already rewritten for a callee
    // load and then convert to the callee's crossing type, so an F32 chosen there counts as
    // evidence in the caller too.
    for (SsaDef use : m_builder.getUses(op.getDef())) {
      const Op& user = m_builder.getOp(use);
      if (user.getOpCode() == OpCode::ConsumeAs)
        candidate = mergeCandidateTypes(candidate, firstMemberOf(user.getType()));
    }
    return candidate;
  }

  if (op.getOpCode() == OpCode::TmpStore) {
    const Op& value = m_builder.getOperandOp(op, 1);
    // For a store, the type before a conversion tells more than the temporary's own type, which
    // the conversion only serves to match.
    const Op& evidence = value.getOpCode() == OpCode::ConsumeAs ? m_builder.getOperandOp(value, 0) : value;
    return mergeCandidateTypes(candidate, firstMemberOf(evidence.getType()));
  }

  return candidate;
}

void FunctionCleanupPass::resolveSharedTemporaryTypes(SharedTemporaryList& records) const {
  for (SharedTemporary& record : records) {
    // Without evidence from any access, the temporary's declared type is used.
    if (record.type.isVoid()) {
      record.type = firstMemberOf(m_builder.getOp(record.sharedTmp).getType());
      if (record.type.isVoid())
        continue;
    }
    // An Unknown scalar becomes U32 with the vector size kept, so the signature has a concrete
    // type.
    if (record.type.getBaseType() == ScalarType::Unknown)
      record.type = BasicType(ScalarType::U32, record.type.getVectorSize());
  }
}

}
