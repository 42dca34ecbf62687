/*
 * Turns shader IR and SPIR-V words into strings and sets that a test can compare or print on
 * failure. The name lookup and the printer walk a const Builder from its first def to the null
 * def, so they see program order and leave the program unchanged. The decoration search works on
 * the finished module's raw words instead, and validation is handed to the IR library.
 */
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

// Searches the whole program on every call, and the first DebugName that refers to def wins.
std::string findDebugName(const Builder& builder, SsaDef def) {
  for (SsaDef d = builder.getFirstDef(); d; d = builder.getNextDef(d)) {
    const Op& op = builder.getOp(d);
    if (op.getOpCode() == OpCode::DebugName && op.getOperandDef(0) == def)
      return op.getLiteralString(1);
  }
  return std::string();
}

std::set<uint32_t> findDecorationValues(const std::vector<uint32_t>& words, uint32_t decoration) {
  constexpr uint32_t OpDecorate = 71;
  std::set<uint32_t> values;
  // Instructions follow the five header words; each starts with its word
  // count in the high half and its opcode in the low half.
  for (size_t i = 5; i < words.size() && (words[i] >> 16); i += words[i] >> 16) {
    // An OpDecorate holds its head word, the target, the decoration and then any values, so a
    // count above 3 means that there is a value to read. Only the first is taken. The bound on i +
    // 3 guards against a module that ends mid-instruction.
    if ((words[i] & 0xFFFF) == OpDecorate && (words[i] >> 16) > 3 && i + 3 < words.size() &&
        words[i + 2] == decoration)
      values.insert(words[i + 3]);
  }
  return values;
}

std::string printProgram(const Builder& builder) {
  // All defs are numbered before any is printed, because an op may refer to one that comes later.
  // Numbers start at 1.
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
    // Operands below this index are references and print as numbers; the rest are literals and
    // print as raw values.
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
