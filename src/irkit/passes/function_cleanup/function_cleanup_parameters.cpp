/*
 * Drops parameters that a function never loads and return values that no call uses. A first scan
 * over the parameter declarations records which function loads which parameter; each function that
 * has parameters is then rewritten together with its calls. Functions without parameters are not
 * visited, so their return types stay.
 */
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"

#include <set>
#include <unordered_set>

namespace irkit::ir {

namespace {

// Loads are counted per function and parameter, so a load in one function does not keep the same
// declaration alive in another.
struct FunctionParameter {
  SsaDef function;
  SsaDef parameter;
  bool operator==(const FunctionParameter&) const = default;
};

struct FunctionParameterHash {
  size_t operator()(const FunctionParameter& key) const {
    return hashCombine(key.function.getId(), key.parameter.getId());
  }
};

}

bool FunctionCleanupPass::removeUnusedParameters() {
  std::unordered_set<FunctionParameter, FunctionParameterHash> loadedParameters;
  std::set<SsaDef> parameterFunctions;

  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() != OpCode::DclParam)
      continue;
    for (SsaDef use : m_builder.getUses(op.getDef())) {
      const Op& user = m_builder.getOp(use);
      if (user.getOpCode() == OpCode::ParamLoad)
        loadedParameters.insert({ user.getOperandDef(0), op.getDef() });
      else if (user.getOpCode() == OpCode::Function)
        parameterFunctions.insert(use);
    }
  }

  bool progress = false;
  for (SsaDef function : parameterFunctions) {
    Op oldFunction = m_builder.getOp(function);
    util::small_vector<SsaDef, 64> uses;
    // Taken as a list up front, because the calls in it are rewritten while it is walked.
    m_builder.getUses(function, uses);

    Op newFunction = Op::Function(Type());
    util::small_vector<uint32_t, 64> keptParameters;
    for (uint32_t t = 0; t < oldFunction.getFirstLiteralOperandIndex(); t++) {
      SsaDef parameter = oldFunction.getOperandDef(t);
      if (loadedParameters.contains({ function, parameter })) {
        newFunction.addOperand(parameter);
        keptParameters.push_back(t);
      }
    }

    // One call with a used result keeps the return type for all calls; a nonvoid function without
    // calls loses it.
    bool keepsReturnType = oldFunction.getType().isVoidType();
    for (SsaDef use : uses) {
      if (m_builder.getOp(use).getOpCode() == OpCode::FunctionCall && !m_builder.getUses(use).empty())
        keepsReturnType = true;
    }
    if (keepsReturnType)
      newFunction.setType(oldFunction.getType());
    else
      removeReturnValues(function);

    if (newFunction == oldFunction)
      continue;

    for (SsaDef use : uses) {
      const Op& call = m_builder.getOp(use);
      if (call.getOpCode() != OpCode::FunctionCall)
        continue;
      Op newCall = Op::FunctionCall(newFunction.getType(), function);
      // Operand 0 of a call is the callee, so argument t is operand t + 1. If only the second of
      // three parameters is unloaded, t is 0 and 2, and operands 1 and 3 are kept.
      for (uint32_t t : keptParameters)
        newCall.addOperand(call.getOperandDef(t + 1));
      m_builder.rewriteOp(use, std::move(newCall));
    }

    m_builder.rewriteOp(function, std::move(newFunction));
    // The load that fed a dropped argument stays in the caller, so the caller's own parameter
    // still counts as loaded in this run.
    progress = true;
  }
  return progress;
}

// Runs only when the function's type becomes void, so that its returns agree with it.
void FunctionCleanupPass::removeReturnValues(SsaDef function) {
  for (SsaDef def = getFirstBodyOp(function); def; def = m_builder.getNextDef(def)) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode == OpCode::FunctionEnd)
      break;
    if (opCode == OpCode::Return)
      m_builder.rewriteOp(def, Op(OpCode::Return, Type()));
  }
}

}
