// The descriptor check of the validator: a DescriptorLoad without an index
// names its whole declaration, and the lowering makes that the declaration's
// variable itself. That is one descriptor only where the declaration holds
// one; of an array (unbounded ones included) it is the whole array, which no
// op can sample, read, write or query. So such a load is accepted only while
// no code uses it: the removal of unused ops takes it away.

#include "irkit/ir/validator.h"

#include <sstream>

#include "irkit/ir/descriptor_utils.h"

namespace irkit::ir {

void Validator::checkDescriptorLoad(const Op& op, std::vector<std::string>& errors) const {
  if (op.getOpCode() != OpCode::DescriptorLoad || !op.getOperandCount())
    return;

  SsaDef declaration = op.getOperandDef(0);

  if (!isWholeDescriptorLoad(op) || !isLive(declaration))
    return;

  const Op& declarationOp = m_builder.getOp(declaration);
  uint32_t size = getDescriptorArraySize(m_builder, declarationOp);

  if (size == 1u)
    return;

  for (SsaDef use : m_builder.getUses(op.getDef())) {
    const Op& user = m_builder.getOp(use);

    if (!isLive(use) || user.isDeclarative())
      continue;

    std::stringstream line;
    line << op.getDef() << " " << op.getOpCode() << ": names all of " << declaration << " "
         << declarationOp.getOpCode() << ", an array of ";
    if (size)
      line << size;
    else
      line << "unbounded size";
    line << ", which " << use << " " << user.getOpCode() << " uses as one descriptor";
    errors.push_back(line.str());
  }
}

}
