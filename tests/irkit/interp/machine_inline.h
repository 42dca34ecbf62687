/*
 * Evaluates an op one component at a time, keeping undefined tracking and result normalization in
 * one place, so that fn only has to work on raw bits.
 */
#pragma once

#include <array>
#include <optional>

namespace irkit::test::interp {

template<typename Fn>
bool componentWise(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result, Fn&& fn) {
  result = Value::undefined(op.getType());
  uint32_t count = uint32_t(result.scalars.size());
  /* Guards operands[0] and the four-entry bits array below. True still means that the opcode was
     handled; the failure itself travels through the machine. */
  if (operands.empty() || operands.size() > 4) {
    machine.fail(Status::Malformed, op, "operand count");
    return true;
  }
  for (const Value& operand : operands) {
    if (operand.scalars.size() != count) {
      machine.fail(Status::Malformed, op, "component counts differ");
      return true;
    }
  }

  ir::ScalarType sourceType = operands[0].scalarType(0);
  for (uint32_t i = 0; i < count; i++) {
    std::array<uint64_t, 4> bits = { };
    bool defined = true;
    for (uint32_t k = 0; k < operands.size(); k++) {
      defined = defined && operands[k].scalars[i].defined;
      bits[k] = operands[k].scalars[i].bits;
    }
    if (!defined)
      continue;
    std::optional<uint64_t> value = fn(sourceType, std::span<const uint64_t>(bits.data(), operands.size()));
    /* Without a value the component stays undefined, as initialized above. */
    if (value)
      result.scalars[i] = Scalar::of(normalizeBits(result.scalarType(i), *value));
  }
  return true;
}

}
