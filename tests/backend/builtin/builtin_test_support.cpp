#include "backend/builtin/builtin_test_support.h"

#include <sstream>
#include <unordered_map>

#include "irkit/ir/validator.h"

namespace vexa::test {

using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::SsaDef;

std::vector<std::string> RecordingShaderSink::texts(LogLevel level) const {
  std::vector<std::string> result;
  for (const Line& line : lines) {
    if (line.level == level)
      result.push_back(line.text);
  }
  return result;
}

std::string printProgram(const Builder& builder) {
  std::unordered_map<SsaDef, uint32_t> numbers;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
    numbers.emplace(def, uint32_t(numbers.size() + 1));

  auto name = [&] (SsaDef def) {
    auto entry = numbers.find(def);
    return entry == numbers.end() ? std::string("null") : "%" + std::to_string(entry->second);
  };

  std::ostringstream out;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    out << name(def) << " = " << op.getOpCode() << " " << op.getType();
    const uint32_t references = op.getFirstLiteralOperandIndex();
    for (uint32_t i = 0; i < op.getOperandCount(); i++) {
      if (op.getOpCode() == OpCode::DebugName && i == 1) {
        out << " \"" << op.getLiteralString(1) << "\"";
        break;
      }
      if (i < references)
        out << " " << name(op.getOperandDef(i));
      else
        out << " " << op.getOperand(i).getValue();
    }
    out << "\n";
  }
  return out.str();
}

std::vector<std::string> validateProgram(const Builder& builder) {
  return irkit::ir::Validator(builder).collectErrors();
}

}  // namespace vexa::test
