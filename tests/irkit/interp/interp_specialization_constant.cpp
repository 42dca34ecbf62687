#include "irkit/interp/machine.h"

// A specialization constant reads as its default: the interpreter runs a
// shader as a pipeline that supplies no specialization data would.
namespace irkit::test::interp {

Value specConstantValue(const ir::Op& op) {
  ir::Op constant(ir::OpCode::Constant, op.getType());
  for (uint32_t i = 2; i < op.getOperandCount(); i++)
    constant.addOperand(op.getOperand(i));
  return constantValue(constant);
}

}
