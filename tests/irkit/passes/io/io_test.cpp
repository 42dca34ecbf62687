/*
 * Wraps shader text into complete programs and runs them in the interpreter, so that tests can
 * compare stage interfaces component by component. Inputs are built from the program's own
 * DclInput ops, the run yields a result, and the result is read back through the DclOutput ops of
 * the builder that was run. After a pass has changed a program, outputs therefore have to be read
 * with the changed builder.
 */
#include "irkit/passes/io/io_test.h"

#include "irkit/ir/validator.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

IrProgram parseStage(uint32_t stage, const std::string& declarations, const std::string& code) {
  // EntryPoint names %main ahead of its definition. The code lands in the single block %entry and
  // must not end with its own terminator, as Return follows it.
  return parseIr("%ep = EntryPoint void %main " + std::to_string(stage) + "\n" + declarations
    + "\n%main = Function void\n%entry = Label void 0\n" + code + "\nReturn void\nFunctionEnd void\n");
}

std::string printProgram(const ir::Builder& builder) {
  return normalizeIr(printIr(builder));
}

ComponentValues outputsByComponent(const ir::Builder& builder, const interp::RunResult& result) {
  ComponentValues values;
  for (const ir::Op& op : builder.getDeclarations()) {
    if (op.getOpCode() != ir::OpCode::DclOutput || op.getType().isArrayType())
      continue;
    uint32_t location = uint32_t(op.getOperand(1).getValue());
    uint32_t component = uint32_t(op.getOperand(2).getValue());
    auto written = result.outputs.find(interp::IoSlot::user(location, component));
    if (written == result.outputs.end())
      continue;
    // The slot is keyed by the declaration's first component, so a two-component output at
    // component 1 yields entries for components 1 and 2. Undefined scalars get no entry.
    for (uint32_t i = 0; i < written->second.scalars.size(); i++) {
      if (written->second.scalars[i].defined)
        values[{ location, component + i }] = written->second.scalars[i].bits;
    }
  }
  return values;
}

interp::Environment inputsFromComponents(const ir::Builder& builder, const ComponentValues& values) {
  interp::Environment environment;
  for (const ir::Op& op : builder.getDeclarations()) {
    if (op.getOpCode() != ir::OpCode::DclInput || op.getType().isArrayType())
      continue;
    uint32_t location = uint32_t(op.getOperand(1).getValue());
    uint32_t component = uint32_t(op.getOperand(2).getValue());
    // The undefined value only supplies the right number of scalars; the loop then defines each of
    // them.
    interp::Value value = interp::Value::undefined(op.getType());
    for (uint32_t i = 0; i < value.scalars.size(); i++) {
      auto found = values.find({ location, component + i });
      value.scalars[i] = interp::Scalar::of(found == values.end() ? 0u : found->second);
    }
    environment.inputs[interp::IoSlot::user(location, component)] = value;
  }
  return environment;
}

interp::RunResult runShader(const ir::Builder& builder, const interp::Environment& environment) {
  interp::RunResult result = interp::run(builder, environment);
  // EXPECT_EQ records the failure and carries on, so the result is returned to the caller even
  // then.
  EXPECT_EQ(interp::Status::Ok, result.status) << result.message << "\n" << printIr(builder);
  return result;
}

ComponentValues runWithCountingInput(const ir::Builder& builder) {
  interp::Environment environment = inputsFromComponents(builder,
    { { { 0, 0 }, 0x3f800000 }, { { 0, 1 }, 0x40000000 }, { { 0, 2 }, 0x40400000 }, { { 0, 3 }, 0x40800000 } });
  return outputsByComponent(builder, runShader(builder, environment));
}

testing::AssertionResult lowersToValidSpirv(const ir::Builder& builder) {
  // Validation comes first, so an invalid program is reported as such and never reaches the
  // lowering.
  std::vector<std::string> errors = ir::Validator(builder).collectErrors();
  if (!errors.empty())
    return testing::AssertionFailure() << "validator: " << errors.front() << "\n" << printIr(builder);
  Lowering lowering = lowerProgram(builder);
  if (!lowering.succeeded)
    return testing::AssertionFailure() << "lowering failed: "
      << (lowering.errors.empty() ? std::string() : lowering.errors.front()) << "\n" << printIr(builder);
  return passesSpirvVal(lowering.words);
}

}
