#include "irkit/ir/descriptor_utils.h"

namespace irkit::ir {

uint32_t getDescriptorArraySize(const Builder& builder, const Op& declaration) {
  // Malformed IR may chain counters into a cycle: no chain is longer than
  // the program has ops.
  const Op* op = &declaration;
  for (uint32_t steps = 0; op->getOpCode() == OpCode::DclUavCounter && steps <= builder.getMaxDef(); steps++)
    op = &builder.getOperandOp(*op, 1);
  return op->getOperandCount() > 3u ? uint32_t(op->getOperand(3).getValue()) : 0u;
}

bool isWholeDescriptorLoad(const Op& descriptorLoad) {
  return descriptorLoad.getOperandCount() < 2u || !descriptorLoad.getOperandDef(1);
}

}
