/*
 * Builds an if without an else in the IR by cutting the current block into header, conditional and
 * merge blocks, and finds the header by walking backwards through the ops.
 */
#include "backend/builtin/builtin_conditional.h"

#include <cassert>

namespace vexa {

using irkit::ir::Builder;
using irkit::ir::Construct;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::SsaDef;
using irkit::ir::Type;

SsaDef findEnclosingLabel(const Builder& builder, SsaDef def) {
  // The walk starts before def, so a Label passed as def does not find itself.
  for (SsaDef at = builder.getPrevDef(def); at; at = builder.getPrevDef(at)) {
    switch (builder.getOp(at).getOpCode()) {
      case OpCode::Label:
        return at;
      case OpCode::Function:
      case OpCode::Branch:
      case OpCode::BranchConditional:
      case OpCode::Switch:
      case OpCode::Unreachable:
      case OpCode::Return:
        return SsaDef();
      default:
        break;
    }
  }
  return SsaDef();
}

SsaDef beginConditionalBlock(Builder& builder, SsaDef condition) {
  const SsaDef merge = builder.add(Op::Label());
  // Each op goes before the previous one, giving the final order test, conditional label, branch,
  // merge label.
  const SsaDef branch = builder.addBefore(merge, Op::Branch(merge));
  const SsaDef conditional = builder.addBefore(branch, Op::Label());
  const SsaDef test = builder.addBefore(conditional, Op::BranchConditional(condition, conditional, merge));

  const SsaDef header = findEnclosingLabel(builder, test);
  assert(header && "a conditional block needs an enclosing block");
  if (header) {
    // The header must name its merge block, which exists only now, so its Label is rewritten
    // afterwards.
    builder.rewriteOp(header, Op(OpCode::Label, Type()).addOperand(merge)
      .addOperand(Construct::StructuredSelection));
  }

  // Later ops land between the conditional label and its branch to merge.
  builder.setCursor(conditional);
  return merge;
}

}  // namespace vexa
