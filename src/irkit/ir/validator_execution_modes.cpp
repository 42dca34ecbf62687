// The execution-mode check of the validator: the literals the lowering
// turns into modes whose range Vulkan fixes. SetTessControlPoints carries
// the input and the output control-point count, each 1 to 32 (an output
// count of 0 would lower to OutputVertices 0); SetGsOutputPrimitive carries
// the primitive and the mask of the streams written, at most the four a
// geometry shader has, where 0 reads as the first stream alone.

#include "irkit/ir/validator.h"

#include <sstream>

namespace irkit::ir {

namespace {

constexpr uint64_t MaxControlPoints = 32;
constexpr uint64_t StreamMask = 0xf;

}

void Validator::checkExecutionMode(const Op& op, std::vector<std::string>& errors) const {
  if (op.getOperandCount() != 3u)
    return;

  std::stringstream line;
  line << op.getDef() << " " << op.getOpCode() << ": ";

  if (op.getOpCode() == OpCode::SetTessControlPoints) {
    const char* names[] = { "input", "output" };
    for (uint32_t i = 1; i < 3; i++) {
      uint64_t count = op.getOperand(i).getValue();
      if (!count || count > MaxControlPoints) {
        std::stringstream error;
        error << line.str() << names[i - 1] << " control-point count " << count << " is not 1 to " << MaxControlPoints;
        errors.push_back(error.str());
      }
    }
  }

  if (op.getOpCode() == OpCode::SetGsOutputPrimitive) {
    uint64_t mask = op.getOperand(2).getValue();
    if (mask & ~StreamMask) {
      line << "stream mask 0x" << std::hex << mask << " names streams past the fourth";
      errors.push_back(line.str());
    }
  }
}

}
