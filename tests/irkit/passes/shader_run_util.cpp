/*
 * Runs shader IR in the interpreter with a sample hook whose result tells which texture was read,
 * and offers text and opcode helpers beside it. For a run, the inputs and the hook go into one
 * environment, and the hook looks up descriptor declarations in the same builder that is being
 * run.
 */
#include "irkit/passes/shader_run_util.h"

#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

using namespace irkit::ir;
using namespace irkit::test::interp;

std::string substitute(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [key, value] : pairs) {
    // The search goes on behind the inserted value, so a value may contain its own key. Keys must
    // not be empty. Later pairs also see text put in by earlier ones: A to B, then B to C, turns A
    // into C.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

ExternalOpHook makeDistinctSampleHook(const Builder& builder) {
  // The builder is captured by reference and must outlive the hook.
  return [&builder] (const Op& op, std::span<const Value> operands) -> std::optional<Value> {
    if (op.getOpCode() != OpCode::ImageSample || operands.size() < 4)
      return std::nullopt;

    const DescriptorRef& descriptor = operands[0].descriptor;
    const Op& declaration = builder.getOp(SsaDef(descriptor.declaration));
    double space = double(declaration.getOperand(1).getValue());
    // The array element is added to the base register. Space 1, register 2, element 3, component 1
    // and u 0.25 give 1000 + 50 + 1 + 0.25 = 1051.25.
    double reg = double(declaration.getOperand(2).getValue() + descriptor.element);
    double u = readFloat(ScalarType::F32, operands[3].scalars.at(0).bits);

    std::vector<uint64_t> bits;
    for (uint32_t c = 0; c < op.getType().computeFlattenedScalarCount(); c++)
      bits.push_back(writeFloat(ScalarType::F32, 1000.0 * space + 10.0 * reg + c + u));
    return Value::fromBits(op.getType(), bits);
  };
}

RunResult runSelection(const Builder& builder, const Value& selector, float u) {
  Environment environment;
  // The y coordinate is fixed, as the hook reads only x.
  environment.inputs[IoSlot::user(0)] = Value::fromBits(Type(BasicType(ScalarType::F32, 2)),
    { writeFloat(ScalarType::F32, u), writeFloat(ScalarType::F32, 0.5) });
  environment.inputs[IoSlot::user(1)] = selector;
  environment.hook = makeDistinctSampleHook(builder);
  return run(builder, environment);
}

std::vector<OpCode> listOpsBefore(const Builder& builder, SsaDef def, uint32_t count) {
  std::vector<OpCode> result;
  // The walk goes backwards, so inserting at the front gives program order. The list is shorter
  // than count when the ops run out.
  for (SsaDef at = builder.getPrevDef(def); at && result.size() < count; at = builder.getPrevDef(at))
    result.insert(result.begin(), builder.getOp(at).getOpCode());
  return result;
}

IrProgram parseResolved(const std::string& text) {
  IrProgram program = parseIr(text);
  resolveDescriptorTypes(program);
  return program;
}

uint32_t countOps(const Builder& builder, OpCode opCode) {
  uint32_t count = 0;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
    count += builder.getOp(def).getOpCode() == opCode ? 1u : 0u;
  return count;
}

}
