// The scope check of the validator: code reads only values of its own
// function. A pass that builds a function from a caller's ops can leave a
// reference to one of them behind; the interpreter then finds the value
// undefined and the SPIR-V module names an id its function never defines,
// so the fault is caught here, at the pass that made it.

#include "irkit/ir/validator.h"

#include <algorithm>
#include <sstream>

namespace irkit::ir {

std::string Validator::describeFunction(SsaDef function) const {
  if (!function)
    return "(none)";
  std::stringstream text;
  text << function;
  for (SsaDef use : m_builder.getUses(function)) {
    const Op& op = m_builder.getOp(use);
    if (op.getOpCode() == OpCode::DebugName) {
      text << " \"" << op.getLiteralString(op.getFirstLiteralOperandIndex()) << "\"";
      break;
    }
  }
  return text.str();
}

void Validator::checkFunctionScope(std::vector<std::string>& errors) const {
  // The function each code op lies in; declarations, constants and
  // parameters lie in none and may be read anywhere.
  std::vector<SsaDef> enclosing(m_builder.getMaxDef() + 1u);
  SsaDef function;
  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode == OpCode::Function)
      function = def;
    enclosing[def.getId()] = function;
    if (opCode == OpCode::FunctionEnd)
      function = SsaDef();
  }

  for (SsaDef def = m_builder.getCodeStart(); def; def = m_builder.getNextDef(def)) {
    const Op& op = m_builder.getOp(def);
    uint32_t references = std::min(op.getFirstLiteralOperandIndex(), op.getOperandCount());
    // A call names its callee, which is another function by design.
    uint32_t first = op.getOpCode() == OpCode::FunctionCall ? 1u : 0u;

    for (uint32_t i = first; i < references; i++) {
      SsaDef operand = op.getOperandDef(i);
      if (!isLive(operand) || m_builder.getOp(operand).isDeclarative())
        continue;

      SsaDef owner = enclosing[operand.getId()];
      if (owner == enclosing[def.getId()])
        continue;

      std::stringstream line;
      line << def << " " << op.getOpCode() << " in function " << describeFunction(enclosing[def.getId()])
           << ": operand " << i << " names " << operand << " " << m_builder.getOp(operand).getOpCode()
           << " of function " << describeFunction(owner);
      errors.push_back(line.str());
    }
  }
}

}
