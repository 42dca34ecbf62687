#pragma once

#include <initializer_list>
#include <span>

#include "irkit/passes/arithmetic/arithmetic_pass.h"

// Shared vocabulary of the simplification rule groups: a rule is a small
// named routine that either fires (changes the program and names where the
// driver goes on) or reports no match and changes nothing; each group keeps
// per-opcode tables of them, tried in order.
namespace irkit::ir::rules {

using Result = ArithmeticPass::OptimizeResult;
using Rule = Result (*)(ArithmeticPass& pass, SsaDef def);

// The first rule of the list that fires; no progress when none does.
Result applyFirst(ArithmeticPass& pass, SsaDef def, std::span<const Rule> rules);

inline Result fired(SsaDef next) { return Result { .progress = true, .next = next }; }
inline Result noMatch() { return Result { }; }

// Every use goes to value and the op goes; the walk resumes after it.
inline Result replaceUses(Builder& builder, SsaDef def, SsaDef value) {
  return fired(builder.rewriteDef(def, value));
}

// The op takes a new form under its def and is looked at again.
inline Result rewriteTo(Builder& builder, SsaDef def, Op op) {
  builder.rewriteOp(def, std::move(op));
  return fired(def);
}

// The op under def, copied, with its first three operand ops; the
// references hold until the program changes.
struct OperandView {
  Builder& builder;
  Op op;
  const Op& a;
  const Op& b;
  const Op& c;
};

OperandView viewOf(ArithmeticPass& pass, SsaDef def);

Op buildOp(OpCode opCode, const Type& type, std::initializer_list<SsaDef> operands, OpFlag flags = OpFlag(0));

inline bool isConstant(const Op& op) { return op.getOpCode() == OpCode::Constant; }
inline bool isOp(const Op& op, OpCode opCode) { return op.getOpCode() == opCode; }
inline bool hasOpFlag(OpFlag flags, OpFlag flag) { return hasAnyFlag(flags, flag); }
inline Type boolType() { return Type(ScalarType::Bool); }

// No array dimension, at most one member, and that one not a vector.
inline bool hasScalarResult(const Type& type) {
  return !type.isArrayType() && type.getStructMemberCount() <= 1 &&
         (type.getStructMemberCount() == 0 || type.getBaseType(0).getVectorSize() == 1);
}

// A Type whose first member has one component; no member counts too.
inline bool isNonVector(const Type& type) {
  return type.getStructMemberCount() == 0 || type.getBaseType(0).getVectorSize() == 1;
}

// Whether a Type's first member is one of the float kinds.
bool hasFloatScalar(const Type& type);

// A bool Constant's value: its first literal, false without components.
bool isTrueConstant(const Op& op);

}
