/*
 * Builds small programs from IR text for the scratch pass tests and answers questions about a
 * builder's ops. The shader helper wraps caller text in a fixed skeleton and hands it to the plain
 * parser, which also resolves descriptor types. The lookups walk the ops in order from the first
 * def until a null def ends the loop.
 */
#include "irkit/passes/scratch/scratch_test.h"

#include "irkit/ir/validator.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

IrProgram parseScratchIr(const std::string& text) {
  IrProgram program = parseIr(text);
  resolveDescriptorTypes(program);
  return program;
}

IrProgram parseScratchShader(const std::string& declarations, const std::string& code) {
  // Both fragments are spliced in as they are, so each must be empty or end in a newline. The code
  // may open further blocks; the closing Return then lands in the last of them.
  return parseScratchIr("%ep = EntryPoint void %main 1\n%in = DclInput u32 %ep 0 0 1\n%out = DclOutput u32 %ep 0 0\n"
    + declarations + "%main = Function void\n%entry = Label void 0\n" + code + "Return void\nFunctionEnd void\n");
}

uint32_t countOps(const ir::Builder& builder, ir::OpCode opCode) {
  uint32_t count = 0;
  for (ir::SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
    count += builder.getOp(def).getOpCode() == opCode ? 1u : 0u;
  return count;
}

const ir::Op& findOp(const ir::Builder& builder, ir::OpCode opCode) {
  for (ir::SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    if (builder.getOp(def).getOpCode() == opCode)
      return builder.getOp(def);
  }
  return builder.getOp(ir::SsaDef());
}

ir::SsaDef findFunction(const ir::Builder& builder, const std::string& name) {
  for (ir::SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const ir::Op& op = builder.getOp(def);
    // Other kinds of ops can carry a DebugName too, so the named operand must be a Function before
    // the string is compared.
    if (op.getOpCode() == ir::OpCode::DebugName
        && builder.getOperandOp(op, 0).getOpCode() == ir::OpCode::Function
        && op.getLiteralString(op.getFirstLiteralOperandIndex()) == name)
      return op.getOperandDef(0);
  }
  return ir::SsaDef();
}

std::vector<std::string> collectAllErrors(const ir::Builder& builder) {
  ir::Validator validator(builder);
  std::vector<std::string> errors = validator.collectErrors();
  for (std::string& error : validator.collectBlockFormErrors())
    errors.push_back(std::move(error));
  return errors;
}

}
