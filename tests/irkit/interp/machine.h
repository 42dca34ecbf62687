#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "irkit/interp/interpreter.h"

// What the op families of the interpreter see of it. Not part of the test
// API: tests use interpreter.h.
namespace irkit::test::interp {

class Machine {
public:
  Machine(const ir::Builder& builder, Environment& environment, RunResult& result);

  const ir::Builder& builder() const { return m_builder; }
  Environment& environment() { return m_environment; }

  // Ends the run with the status and a message naming the op.
  void fail(Status status, const ir::Op& op, const std::string& what);
  bool failed() const { return m_result.status != Status::Ok; }

  // The value of a function parameter in the innermost call.
  const Value* findParameter(ir::SsaDef param) const;

  // Flattened scalars of a temporary, scratch, LDS or output declaration;
  // undefined until written.
  std::vector<Scalar>& variable(ir::SsaDef declaration);

  // Buffer and image of a descriptor value; null when the environment has
  // none (reads are then undefined and writes dropped).
  Memory* findBuffer(const DescriptorRef& descriptor);
  Image* findImage(const DescriptorRef& descriptor);

  // Runs a function; false when the run ended early.
  bool callFunction(ir::SsaDef function, std::vector<Value> arguments, Value& returned);

  // Collects outputs, buffers and images into the result.
  void finish();

private:
  struct Frame {
    ir::SsaDef function;
    std::vector<Value> values;
    std::unordered_map<uint32_t, Value> parameters;
  };

  const ir::Builder& m_builder;
  Environment& m_environment;
  RunResult& m_result;
  std::vector<Frame*> m_frames;
  std::unordered_map<uint32_t, std::vector<Scalar>> m_variables;
  std::unordered_map<uint32_t, Value> m_constants;

  const Value& valueOf(Frame& frame, ir::SsaDef def);
  bool gatherOperands(Frame& frame, const ir::Op& op, std::vector<Value>& operands);
  bool enterBlock(Frame& frame, ir::SsaDef label, ir::SsaDef from, ir::SsaDef& next);

  // Where a scoped control-flow op sends the run next (interp_scoped.cpp);
  // false when the run ended on it.
  bool stepScoped(Frame& frame, const ir::Op& op, ir::SsaDef& next);
  bool evaluate(const ir::Op& op, std::span<const Value> operands, Value& result);
  ResourceSlot slotOf(const DescriptorRef& descriptor) const;
};

// Op families. Each computes the result of an op of its family from the
// values of its reference operands (declarations, functions and labels give
// empty void values) and returns false for an opcode that is not its own.
bool evalFloatOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result);
bool evalIntegerOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result);
bool evalCompareOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result);
bool evalConvertOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result);
bool evalCompositeOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result);
bool evalMemoryOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result);
bool evalImageOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result);

// Applies fn to component i of every operand for each component of the
// result, the result undefined wherever an operand component is. fn gets the
// scalar kind of operand 0 and the operand bits and returns the result bits,
// or nothing for an undefined result. Operands of other component counts
// than the result end the run as malformed.
template<typename Fn>
bool componentWise(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result, Fn&& fn);

// Value of a Constant op.
Value constantValue(const ir::Op& op);

// Value of a DclSpecConstant: its default.
Value specConstantValue(const ir::Op& op);

}

#include "irkit/interp/machine_inline.h"
