/*
 * Converts between a line-based text and Builder programs, so that tests can write input and
 * expected output as strings. parseIr splits each line into tokens and adds the op at once; an
 * operand naming an op not seen yet is stored as null and patched in a second step, when all names
 * are known. printIr walks the builder in program order, and normalizeIr evens out blanks for
 * comparison. Op flags have no place in the text: they must be set on the builder after parsing,
 * and equal text does not prove equal flags.
 */
#include "irkit/ir_text.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace irkit::test {

using namespace irkit::ir;

namespace {

// Indexed by the value of ScalarType. parseBasicType casts the position of a match back to the
// enum, so the order here must follow the enum.
const char* const ScalarNames[] = {
  "void", "?", "bool", "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64",
  "f16", "f32", "f64", "mini16", "minu16", "minf16", "minf10",
};

[[noreturn]] void fail(const std::string& line, const std::string& what) {
  throw std::invalid_argument("IR text: " + what + " in: " + line);
}

std::vector<std::string> tokenize(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(uint8_t(line[i]))) {
      i++;
    } else if (line[i] == '"') {
      // A quoted string stays one token, with its blanks and both quotes; the leading quote is how
      // parseIr recognises it later.
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos)
        fail(line, "unterminated string");
      tokens.push_back(line.substr(i, end + 1 - i));
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && !std::isspace(uint8_t(line[end])))
        end++;
      tokens.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return tokens;
}

// Printed names of every opcode, built once: printing all of them for
// every parsed line made large parses slow.
const std::unordered_map<std::string, OpCode>& opCodesByName() {
  static const std::unordered_map<std::string, OpCode> names = [] {
    std::unordered_map<std::string, OpCode> map;
    for (uint32_t value = 1; value < 1024; value++) {
      std::stringstream printed;
      printed << OpCode(value);
      // Should two values print alike, emplace keeps the lower one.
      map.emplace(printed.str(), OpCode(value));
    }
    return map;
  }();
  return names;
}

OpCode parseOpCode(const std::string& line, const std::string& name) {
  auto entry = opCodesByName().find(name);
  if (entry == opCodesByName().end())
    fail(line, "unknown opcode " + name);
  return entry->second;
}

BasicType parseBasicType(const std::string& line, const std::string& text) {
  std::string scalar = text;
  uint32_t components = 1;

  size_t x = text.rfind('x');
  // Only an x followed by a digit starts a component count: u32x3 splits into u32 and 3.
  if (x != std::string::npos && x + 1 < text.size() && std::isdigit(uint8_t(text[x + 1]))) {
    scalar = text.substr(0, x);
    components = uint32_t(std::stoul(text.substr(x + 1)));
  }

  for (uint32_t i = 0; i < std::size(ScalarNames); i++) {
    if (scalar == ScalarNames[i])
      return BasicType(ScalarType(i), components);
  }
  fail(line, "unknown type " + text);
}

// The text before the first bracket is the scalar, vector or struct; dimensions are then added
// from left to right. {f32x4,u32}[4][] gets two members and the sizes 4 and 0. A type has to be
// written without blanks, since it must arrive as one token.
Type parseType(const std::string& line, const std::string& text) {
  size_t bracket = text.find('[');
  std::string members = text.substr(0, bracket);

  Type type;
  if (!members.empty() && members.front() == '{') {
    std::stringstream list(members.substr(1, members.size() - 2));
    std::string member;
    while (std::getline(list, member, ','))
      type.addStructMember(parseBasicType(line, member));
  } else if (members != "void") {
    type = Type(parseBasicType(line, members));
  }

  while (bracket != std::string::npos) {
    size_t close = text.find(']', bracket);
    std::string size = text.substr(bracket + 1, close - bracket - 1);
    type.addArrayDimension(size.empty() ? 0u : uint32_t(std::stoul(size)));
    bracket = text.find('[', close);
  }
  return type;
}

uint64_t parseLiteral(const std::string& line, const std::string& token) {
  try {
    // The point decides, not the type of the op: 1.0 gives the bits 0x3f800000, while 1 stays the
    // integer 1. An f64 or f16 constant therefore has to be written as its bits.
    if (token.find('.') != std::string::npos)
      return std::bit_cast<uint32_t>(std::stof(token));
    // Negative integers are sign-extended to 64 bits, so -1 becomes all ones.
    if (token.front() == '-')
      return uint64_t(std::stoll(token, nullptr, 0));
    return std::stoull(token, nullptr, 0);
  } catch (const std::exception&) {
    fail(line, "bad literal " + token);
  }
}

// A copy of an op that refers to later lines, with the operand index and the name of each such
// reference.
struct Pending {
  SsaDef def;
  Op op;
  std::vector<std::pair<uint32_t, std::string>> references;
};

}

// Throws on an unknown name, so a misspelt one cannot pass as a null operand.
SsaDef IrProgram::operator[](const std::string& name) const {
  auto entry = names.find(name);
  if (entry == names.end())
    throw std::out_of_range("IR text: no op named " + name);
  return entry->second;
}

IrProgram parseIr(const std::string& text) {
  IrProgram program;
  std::vector<Pending> pending;

  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> tokens = tokenize(line);
    if (tokens.empty())
      continue;

    std::string name;
    size_t next = 0;
    if (tokens.size() >= 2 && tokens[0].front() == '%' && tokens[1] == "=") {
      name = tokens[0].substr(1);
      next = 2;
    }

    if (tokens.size() < next + 2)
      fail(line, "missing opcode or type");

    Op op(parseOpCode(line, tokens[next]), parseType(line, tokens[next + 1]));
    Pending forward;

    for (size_t i = next + 2; i < tokens.size(); i++) {
      const std::string& token = tokens[i];
      if (token == "null") {
        op.addOperand(SsaDef());
      } else if (token.front() == '%') {
        auto entry = program.names.find(token.substr(1));
        // The operand count before the add is the index this operand will get; the null added next
        // holds its place.
        if (entry == program.names.end())
          forward.references.push_back({ op.getOperandCount(), token.substr(1) });
        op.addOperand(entry != program.names.end() ? entry->second : SsaDef());
      } else if (token.front() == '"') {
        op.addLiteralString(token.substr(1, token.size() - 2).c_str());
      } else {
        op.addOperand(parseLiteral(line, token));
      }
    }

    // The copy has to be taken here, because the op is moved into the builder next.
    if (!forward.references.empty())
      forward.op = op;

    SsaDef def = program.builder.add(std::move(op));
    if (!name.empty())
      program.names[name] = def;

    if (!forward.references.empty()) {
      forward.def = def;
      pending.push_back(std::move(forward));
    }
  }

  for (Pending& entry : pending) {
    // A name that no line defines throws here.
    for (const auto& [index, name] : entry.references)
      entry.op.setOperand(index, program[name]);
    program.builder.rewriteOp(entry.def, std::move(entry.op));
  }

  return program;
}

std::string printIr(const Builder& builder) {
  std::stringstream out;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    out << "%" << def.getId() << " = " << op.getOpCode() << " " << op.getType();

    // Operands before this index are references and the rest raw values, so a float literal prints
    // as its bits: 1.0 comes out as 1065353216.
    uint32_t references = op.getFirstLiteralOperandIndex();
    for (uint32_t i = 0; i < op.getOperandCount(); i++) {
      if (i < references)
        out << " " << op.getOperandDef(i);
      else
        out << " " << std::dec << op.getOperand(i).getValue();
    }
    out << "\n";
  }
  return out.str();
}

std::string normalizeIr(const std::string& text) {
  std::stringstream lines(text);
  std::string line;
  std::string result;
  while (std::getline(lines, line)) {
    std::vector<std::string> tokens = tokenize(line);
    if (tokens.empty())
      continue;
    for (size_t i = 0; i < tokens.size(); i++)
      result += (i ? " " : "") + tokens[i];
    // Each kept line gets a newline, even if the last one in the input had none.
    result += "\n";
  }
  return result;
}

}
