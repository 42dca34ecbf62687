// Instruction names and storage classes by name.
#define SPV_ENABLE_UTILITY_CODE

#include "irkit/spirv/spirv_golden.h"

#include <bit>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>

#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

namespace {

// Splits at any run of whitespace, so indentation does not count and a blank line gives no tokens.
// A symbol must therefore be written without spaces, as in {u32,u32}.
std::vector<std::string> splitTokens(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> tokens;
  std::string token;
  while (stream >> token)
    tokens.push_back(token);
  return tokens;
}

// Returns nothing unless the whole token is a number, so that the caller can try it as a symbol
// instead. Base 0 accepts 0x10 as 16, and also reads a leading zero as octal, so 010 is 8. The
// cast to uint8_t keeps a negative char from reaching isdigit, which is undefined for it.
std::optional<uint32_t> parseNumber(const std::string& token) {
  if (token.empty() || !std::isdigit(uint8_t(token[0])))
    return std::nullopt;
  size_t end = 0;
  unsigned long value = std::stoul(token, &end, 0);
  if (end != token.size())
    return std::nullopt;
  return uint32_t(value);
}

// A constant's value as its type prints it.
std::string formatScalar(const SpirvInstruction& type, const std::vector<uint32_t>& words) {
  // A type's operands are its own id, then the width, then for integers the signedness. 64-bit
  // values join two words, low word first. The stream's default format drops trailing zeros, so
  // 1.0 prints as 1 and goldens have to say f32(1). Floats that are neither 32 nor 64 bits wide
  // print their bits in hex.
  std::ostringstream text;
  if (type.op == spv::Op::OpTypeFloat) {
    if (type.operands.at(1) == 32u)
      text << std::bit_cast<float>(words.at(0));
    else if (type.operands.at(1) == 64u)
      text << std::bit_cast<double>(uint64_t(words.at(0)) | (uint64_t(words.at(1)) << 32));
    else
      text << "0x" << std::hex << words.at(0);
  } else if (type.op == spv::Op::OpTypeInt && type.operands.at(2)) {
    // The cast decides the sign: the word 0xffffffff prints as -1 here and as 4294967295 for an
    // unsigned type.
    if (type.operands.at(1) == 64u)
      text << int64_t(uint64_t(words.at(0)) | (uint64_t(words.at(1)) << 32));
    else
      text << int32_t(words.at(0));
  } else if (type.op == spv::Op::OpTypeInt && type.operands.at(1) == 64u) {
    text << (uint64_t(words.at(0)) | (uint64_t(words.at(1)) << 32));
  } else {
    text << words.at(0);
  }
  return text.str();
}

// Maps ids to golden text. The type instructions are kept because formatting a constant needs the
// width and signedness of its type. Values hold only the text inside a constant's parentheses, so
// that composites and array lengths can use it without repeating the type.
struct SymbolTable {
  std::map<uint32_t, std::string> symbols;
  std::map<uint32_t, SpirvInstruction> types;
  std::map<uint32_t, std::string> values;

  // An id without an entry becomes its number after a percent sign, so a lookup cannot fail.
  std::string symbol(uint32_t id) const {
    auto entry = symbols.find(id);
    return entry != symbols.end() ? entry->second : "%" + std::to_string(id);
  }

  // Constants that record no value, such as true or a null, contribute their whole symbol.
  std::string value(uint32_t id) const {
    auto entry = values.find(id);
    return entry != values.end() ? entry->second : symbol(id);
  }
};

// Builds the table in one pass. That works because SPIR-V declares types and constants before the
// instructions that use them, so the parts of a compound symbol are already present when it is
// composed.
SymbolTable buildSymbols(const std::vector<uint32_t>& words) {
  SymbolTable table;

  for (const SpirvInstruction& instruction : decodeSpirv(words)) {
    const std::vector<uint32_t>& o = instruction.operands;
    std::string symbol;

    switch (instruction.op) {
      case spv::Op::OpTypeVoid: symbol = "void"; break;
      case spv::Op::OpTypeBool: symbol = "bool"; break;
      // Operands 32 and 0 after the id give u32, and 32 and 1 give i32.
      case spv::Op::OpTypeInt: symbol = (o.at(2) ? "i" : "u") + std::to_string(o.at(1)); break;
      case spv::Op::OpTypeFloat: symbol = "f" + std::to_string(o.at(1)); break;
      case spv::Op::OpTypeVector: symbol = table.symbol(o.at(1)) + "x" + std::to_string(o.at(2)); break;
      // The length is the id of a constant, not a literal. Using its value gives u32[4], where its
      // symbol would give u32[u32(4)].
      case spv::Op::OpTypeArray: symbol = table.symbol(o.at(1)) + "[" + table.value(o.at(2)) + "]"; break;
      case spv::Op::OpTypeRuntimeArray: symbol = table.symbol(o.at(1)) + "[]"; break;
      // Image types share one symbol whatever their dimension or format, so a golden cannot tell
      // them apart by it. Function types behave the same way.
      case spv::Op::OpTypeImage: symbol = "image"; break;
      case spv::Op::OpTypeSampledImage: symbol = "sampled_image"; break;
      case spv::Op::OpTypeSampler: symbol = "sampler"; break;
      case spv::Op::OpTypeFunction: symbol = "fn"; break;

      case spv::Op::OpTypeStruct:
        symbol = "{";
        // Member types start at operand 1, after the struct's own id.
        for (size_t i = 1; i < o.size(); i++)
          symbol += (i > 1 ? "," : "") + table.symbol(o[i]);
        symbol += "}";
        break;

      case spv::Op::OpTypePointer:
        symbol = std::string("ptr(") + spv::StorageClassToString(spv::StorageClass(o.at(1))) + ","
          + table.symbol(o.at(2)) + ")";
        break;

      case spv::Op::OpConstant: {
        auto type = table.types.find(o.at(0));
        // Operands 0 and 1 are the type and the result id, and the value words follow. A type that
        // was not recorded gives a question mark instead of an exception.
        std::string value = type != table.types.end()
          ? formatScalar(type->second, std::vector<uint32_t>(o.begin() + 2, o.end())) : "?";
        table.values[o.at(1)] = value;
        symbol = table.symbol(o.at(0)) + "(" + value + ")";
        break;
      }

      case spv::Op::OpConstantComposite: {
        std::string value;
        // Joins the values of the parts, so two f32 constants of 0.5 under an f32x2 type become
        // f32x2(0.5,0.5). Nested composites come out flat, since each part adds only its own value
        // text.
        for (size_t i = 2; i < o.size(); i++)
          value += (i > 2 ? "," : "") + table.value(o[i]);
        table.values[o.at(1)] = value;
        symbol = table.symbol(o.at(0)) + "(" + value + ")";
        break;
      }

      case spv::Op::OpConstantTrue: symbol = "true"; break;
      case spv::Op::OpConstantFalse: symbol = "false"; break;
      case spv::Op::OpConstantNull: symbol = "null(" + table.symbol(o.at(0)) + ")"; break;

      default:
        // Continues the outer loop, so an instruction without a symbol never reaches the
        // registration below.
        continue;
    }

    // Relies on the core type opcodes being contiguous in the enumeration. The test matters
    // because a type has its result id in operand 0, while a constant has its type there and its
    // id in operand 1.
    bool isType = instruction.op >= spv::Op::OpTypeVoid && instruction.op <= spv::Op::OpTypeForwardPointer;
    uint32_t id = isType ? o.at(0) : o.at(1);
    if (isType)
      table.types[id] = instruction;
    table.symbols[id] = symbol;
  }

  return table;
}

// Drops everything before the first OpFunction, which removes decorations, types and module
// variables. A module without functions gives an empty list.
std::vector<SpirvInstruction> getCode(const std::vector<uint32_t>& words) {
  std::vector<SpirvInstruction> instructions = decodeSpirv(words);
  size_t first = 0;
  while (first < instructions.size() && instructions[first].op != spv::Op::OpFunction)
    first++;
  return std::vector<SpirvInstruction>(instructions.begin() + first, instructions.end());
}

// The decoded operands do not say which words are ids, so each is looked up by its number alone.
std::string printInstruction(const SpirvInstruction& instruction, const SymbolTable& table) {
  std::string line = spv::OpToString(instruction.op);
  for (uint32_t word : instruction.operands) {
    auto symbol = table.symbols.find(word);
    line += " " + (symbol != table.symbols.end() ? symbol->second : std::to_string(word));
  }
  return line;
}

// One line of a golden. The operands include the result type and result id, in the order of the
// instruction's words.
struct GoldenLine {
  std::string opcode;
  std::vector<std::string> operands;
};

// The caller must make sure that start plus the golden's length stays within the code, and must
// pass empty bindings. After a mismatch the bindings are left partly filled.
bool matchAt(const std::vector<SpirvInstruction>& code, size_t start, const std::vector<GoldenLine>& golden,
    const SymbolTable& table, GoldenBindings& bindings) {
  // The reverse of bindings, needed to keep names and ids one to one. With bindings alone, the
  // golden operands %a %b would match the words 7 7. Here 7 already belongs to %a, so %b is
  // refused.
  std::map<uint32_t, std::string> names;

  for (size_t i = 0; i < golden.size(); i++) {
    const SpirvInstruction& instruction = code[start + i];
    const GoldenLine& line = golden[i];

    // Comparing the counts makes optional operands matter: a golden without image operands does
    // not match an instruction that has them.
    if (line.opcode != spv::OpToString(instruction.op) || line.operands.size() != instruction.operands.size())
      return false;

    for (size_t j = 0; j < line.operands.size(); j++) {
      const std::string& token = line.operands[j];
      uint32_t word = instruction.operands[j];

      if (token.front() == '%') {
        // try_emplace leaves an existing entry alone, so the first use of a name binds it and
        // later uses are compared with that first word.
        auto [bound, newName] = bindings.try_emplace(token, word);
        if (bound->second != word)
          return false;
        auto [named, newId] = names.try_emplace(word, token);
        if (named->second != token)
          return false;
      } else if (std::optional<uint32_t> literal = parseNumber(token)) {
        if (*literal != word)
          return false;
      } else {
        // Matching by symbol fails for any word that is not the id of a known type or constant,
        // whatever its value.
        auto symbol = table.symbols.find(word);
        if (symbol == table.symbols.end() || symbol->second != token)
          return false;
      }
    }
  }
  return true;
}

}

std::map<uint32_t, std::string> getSpirvSymbols(const std::vector<uint32_t>& words) {
  return buildSymbols(words).symbols;
}

std::string printSpirvCode(const std::vector<uint32_t>& words) {
  SymbolTable table = buildSymbols(words);
  std::string text;
  for (const SpirvInstruction& instruction : getCode(words))
    text += printInstruction(instruction, table) + "\n";
  return text;
}

testing::AssertionResult matchesGolden(const std::vector<uint32_t>& words, const std::string& golden,
    GoldenBindings* bindings) {
  std::vector<GoldenLine> lines;
  std::istringstream stream(golden);
  std::string text;
  while (std::getline(stream, text)) {
    // Raw string goldens usually begin and end with a line break, so lines without tokens are
    // skipped and do not count as instructions.
    std::vector<std::string> tokens = splitTokens(text);
    if (tokens.empty())
      continue;
    lines.push_back(GoldenLine {
      .opcode = tokens[0], .operands = std::vector<std::string>(tokens.begin() + 1, tokens.end()) });
  }

  SymbolTable table = buildSymbols(words);
  std::vector<SpirvInstruction> code = getCode(words);

  // Tries each start in turn and takes the first match. An empty golden never enters the loop and
  // is reported as a failure. Adding to start, rather than subtracting from the code's size,
  // avoids unsigned wraparound when the golden is longer than the code.
  for (size_t start = 0; !lines.empty() && start + lines.size() <= code.size(); start++) {
    // Fresh bindings for each start, because a failed attempt leaves names behind that would spoil
    // the next one.
    GoldenBindings found;
    if (matchAt(code, start, lines, table, found)) {
      // The caller's map is written only on success and keeps its old content otherwise.
      if (bindings)
        *bindings = std::move(found);
      return testing::AssertionSuccess();
    }
  }

  // Rebuilt from the tokens, so the message shows the golden with its whitespace normalised, in
  // the layout of the printed code.
  std::string expected;
  for (const GoldenLine& line : lines) {
    expected += line.opcode;
    for (const std::string& operand : line.operands)
      expected += " " + operand;
    expected += "\n";
  }
  return testing::AssertionFailure() << "golden not found in the code.\nGolden:\n" << expected
    << "Code:\n" << printSpirvCode(words);
}

}
