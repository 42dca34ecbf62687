/*
 * Lets buffer loads treat sparse and plain forms alike: one helper gives the type to read, another
 * wraps the value read into the op's result.
 */
#include "irkit/interp/interp_sparse.h"

namespace irkit::test::interp {

// The code every resident access reports.
constexpr uint64_t ResidentCode = 0;

bool isSparseFeedbackLoad(const ir::Op& op) {
  return (uint32_t(op.getFlags()) & uint32_t(ir::OpFlag::SparseFeedback)) != 0;
}

ir::Type getLoadedValueType(const ir::Op& op) {
  return isSparseFeedbackLoad(op) ? op.getType().getSubType(1) : op.getType();
}

Value makeLoadResult(const ir::Op& op, const Value& value) {
  if (!isSparseFeedbackLoad(op))
    return value;
  Value result = Value::undefined(op.getType());
  // The struct must hold exactly one scalar more than the value: four loaded scalars need five,
  // with the code in front. Otherwise the whole result stays undefined.
  if (result.scalars.size() != value.scalars.size() + 1u)
    return result;
  result.scalars[0] = Scalar::of(ResidentCode);
  for (uint32_t i = 0; i < value.scalars.size(); i++)
    result.scalars[i + 1u] = value.scalars[i];
  return result;
}

}
