/*
 * Turns a program into text, each line made of flags, uniformity letters, type, def, opcode and
 * operands. The constructor gathers what later lines need from the whole program, as the options
 * ask: the debug names, the dominance graph and the divergence analysis. printOp then assembles a
 * line and pads it by visible characters, so that colour escapes do not shift the columns.
 * References are printed here, while literal operands go through printLiteral. With sorting on,
 * copies of the declarations are ordered by declarationLess and printed before the code, which
 * stays in program order.
 */
#include "irkit/ir/disassembler.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "irkit/ir/color_guard.h"

namespace irkit::ir {

namespace {

// Columns up to which the prefix and the def are padded.
constexpr uint32_t AnnotationColumn = 12;
constexpr uint32_t DefFieldWidth = 5;
constexpr uint32_t AssignColumn = 32;

// Ops whose def letter is shown although their Type would not ask for it,
// and declarations whose Type would ask for it but whose value means nothing.
bool showsDefScope(const Op& op) {
  switch (op.getOpCode()) {
    case OpCode::Branch:
    case OpCode::BranchConditional:
    case OpCode::Switch:
    case OpCode::ScratchStore:
    case OpCode::LdsStore:
    case OpCode::OutputStore:
    case OpCode::BufferStore:
    case OpCode::MemoryStore:
    case OpCode::ImageStore:
      return true;

    case OpCode::SetFpMode:
    case OpCode::DclSampler:
    case OpCode::DclCbv:
    case OpCode::DclSrv:
    case OpCode::DclUav:
    case OpCode::DclUavCounter:
    case OpCode::DclParam:
      return false;

    default:
      return op.getType().isArrayType() || op.getType().getStructMemberCount() != 0u;
  }
}

// True for an array or a type with at least one member; for other ops formatTypeAndDef leaves the
// type text out and printOp fills the gap with spaces.
bool hasOwnType(const Op& op) {
  return op.getType().isArrayType() || op.getType().getStructMemberCount() != 0u;
}

// Right-aligns by inserting spaces in front; text that already reaches the width is left whole,
// not cut. The caller passes the visible length because text.size() would count colour escapes,
// and because printOp adds the prefix to it.
void padFront(std::string& text, uint32_t visible, uint32_t width) {
  if (visible < width)
    text.insert(0, width - visible, ' ');
}

}

Disassembler::Disassembler(const Builder& builder, const Options& options)
: m_builder(builder), m_options(options) {
  if (m_options.useDebugNames)
    collectDebugNames();

  if (m_options.showDivergence) {
    // The analysis takes the graph by reference, so the graph must exist first. Both pointers stay
    // null without showDivergence, and formatPrefix then returns before printAnnotations would use
    // them.
    m_dominance = std::make_unique<DominanceGraph>(m_builder);
    m_divergence = std::make_unique<DivergenceAnalysis>(m_builder, *m_dominance);
  }
}

// The first name given to a def wins.
void Disassembler::collectDebugNames() {
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::DebugName)
      m_names.try_emplace(op.getOperandDef(0), op.getLiteralString(1));
  }
}

void Disassembler::disassemble(std::ostream& stream) const {
  bool hasDeclarations = m_builder.getFirstDef() != m_builder.getCodeStart();

  // Following the def chain visits declarations and code in program order, which is enough unless
  // there are declarations to sort.
  if (!m_options.sortDeclarations || !hasDeclarations) {
    for (SsaDef def = m_builder.getFirstDef(); def; def = m_builder.getNextDef(def))
      printOp(stream, m_builder.getOp(def));
    return;
  }

  // The Builder is read-only here, so the sort works on copies.
  std::vector<Op> declarations;
  for (const Op& op : m_builder.getDeclarations())
    declarations.push_back(op);

  // Stable, so that equivalent declarations keep their program order and
  // the listing is the same on every run.
  std::stable_sort(declarations.begin(), declarations.end(), &Disassembler::declarationLess);

  for (const Op& op : declarations)
    printOp(stream, op);

  for (const Op& op : m_builder.getCode())
    printOp(stream, op);
}

std::string Disassembler::disassemble() const {
  std::stringstream stream;
  disassemble(stream);
  return stream.str();
}

std::string Disassembler::disassembleOp(const Op& op) const {
  std::stringstream stream;
  printOp(stream, op);
  return stream.str();
}

bool Disassembler::isSuppressed(const Op& op) const {
  switch (op.getOpCode()) {
    case OpCode::Undef:
      return !m_options.showConstants;
    case OpCode::Constant:
      // An array constant keeps its line even with constants hidden, because printOperand does not
      // inline arrays and its value would otherwise appear nowhere.
      return !m_options.showConstants && !op.getType().isArrayType();
    case OpCode::DebugName:
      return !m_options.showDebugNames;
    default:
      return false;
  }
}

void Disassembler::printOp(std::ostream& stream, const Op& op) const {
  if (isSuppressed(op))
    return;

  std::string prefix = formatPrefix(op);
  std::string typeAndDef = formatTypeAndDef(op);
  // Measured over prefix and type together, so that the equals sign lines up. With letters but no
  // flags, the prefix is 12 + 3 characters; an op without a type and with def %7 adds 6, so 32 -
  // 21 = 11 spaces go in between.
  padFront(typeAndDef, countVisibleChars(prefix) + countVisibleChars(typeAndDef), AssignColumn);

  stream << prefix << typeAndDef << " = " << op.getOpCode();

  // The first literal index can exceed the operand count when an op lacks trailing references;
  // without the minimum the loop would read operands that do not exist.
  uint32_t references = std::min(op.getFirstLiteralOperandIndex(), op.getOperandCount());
  for (uint32_t i = 0; i < references; i++) {
    stream << " ";
    printOperand(stream, op, i);
  }

  for (uint32_t i = references; i < op.getOperandCount(); i++) {
    stream << " ";
    printLiteral(stream, op, i);
  }

  stream << "\n" << std::flush;
}

std::string Disassembler::formatPrefix(const Op& op) const {
  std::stringstream prefix;
  uint32_t flags = uint32_t(op.getFlags());

  if (flags) {
    prefix << " [";
    bool first = true;
    // Flags fill eight bits and print lowest bit first, joined by a bar inside one pair of
    // brackets.
    for (uint32_t bit = 0; bit < 8u; bit++) {
      if (!(flags & (1u << bit)))
        continue;
      if (!first)
        prefix << "|";
      first = false;

      ColorGuard color(prefix, m_options.useColors, TextColor::Magenta);
      prefix << OpFlag(1u << bit);
    }
    prefix << "] ";
  }

  // Without letters the prefix needs no padding of its own, since printOp pads what follows it.
  if (!m_options.showDivergence)
    return prefix.str();

  std::string text = prefix.str();
  uint32_t visible = countVisibleChars(text);
  // Flags that overrun the column push the letters to the right instead of being shortened.
  if (visible < AnnotationColumn)
    text.append(AnnotationColumn - visible, ' ');

  std::stringstream annotations;
  printAnnotations(annotations, op);
  return text + annotations.str();
}

void Disassembler::printAnnotations(std::ostream& stream, const Op& op) const {
  // Three characters are written in every case, the def's letter, the block's letter and a space,
  // with a blank for a letter that does not apply, so that later columns keep their place.
  if (showsDefScope(op))
    printScopeChar(stream, m_divergence->getUniformScope(op.getDef()));
  else
    stream << " ";

  // Only ops inside function bodies run in a block.
  if (uint16_t(op.getOpCode()) > uint16_t(OpCode::FunctionEnd))
    printScopeChar(stream, m_divergence->getUniformScope(m_dominance->getBlockForDef(op.getDef())));
  else
    stream << " ";

  stream << " ";
}

void Disassembler::printScopeChar(std::ostream& stream, Scope scope) const {
  // Green stays for the scopes not named below, which are the wider ones.
  TextColor color = TextColor::Green;
  if (scope == Scope::Thread)
    color = TextColor::Magenta;
  else if (scope == Scope::Quad || scope == Scope::Subgroup)
    color = TextColor::Blue;

  ColorGuard guard(stream, m_options.useColors, color);
  stream << getScopeChar(scope);
}

std::string Disassembler::formatTypeAndDef(const Op& op) const {
  std::stringstream def;
  printDef(def, op.getDef());

  std::string field = def.str();
  // A short id such as %7 gets three spaces in front to fill the five columns; a longer name
  // simply widens the field.
  padFront(field, countVisibleChars(field), DefFieldWidth);

  std::stringstream text;
  if (hasOwnType(op)) {
    ColorGuard color(text, m_options.useColors, TextColor::Cyan);
    text << op.getType();
  }
  text << " " << field;
  return text.str();
}

void Disassembler::printDef(std::ostream& stream, SsaDef def) const {
  ColorGuard yellow(stream, m_options.useColors, TextColor::Yellow);

  auto name = m_names.find(def);
  if (name != m_names.end()) {
    stream << "%" << name->second;
  } else if (!def) {
    // Dark grey, so that missing references stand out less.
    ColorGuard grey(stream, m_options.useColors, TextColor::Black, 1);
    stream << "null";
  } else {
    // The stream belongs to the caller and may be set to hexadecimal, so the base is set here.
    stream << "%" << std::dec << def.getId();
  }
}

void Disassembler::printOperand(std::ostream& stream, const Op& op, uint32_t index) const {
  SsaDef def = op.getOperandDef(index);

  // The target of a name prints by number, or the line would only repeat
  // the name.
  if (op.getOpCode() == OpCode::DebugName) {
    ColorGuard yellow(stream, m_options.useColors, TextColor::Yellow);
    stream << def;
    return;
  }

  if (m_options.inlineConstants) {
    const Op& value = m_builder.getOp(def);
    // Array constants stay references, in step with isSuppressed, which gives them a line of their
    // own.
    bool isInlined = value.getOpCode() == OpCode::Undef
      || (value.getOpCode() == OpCode::Constant && !value.getType().isArrayType());

    if (isInlined) {
      printInlineValue(stream, value);
      return;
    }
  }

  printDef(stream, def);
}

void Disassembler::printInlineValue(std::ostream& stream, const Op& value) const {
  // A two-component constant of 1 and 2 reads %[type(1,2)], and an Undef reads %[type(?)].
  stream << "%[";
  {
    ColorGuard cyan(stream, m_options.useColors, TextColor::Cyan);
    stream << value.getType();
  }
  stream << "(";

  if (value.getOpCode() == OpCode::Undef) {
    ColorGuard red(stream, m_options.useColors, TextColor::Red);
    stream << "?";
  } else {
    for (uint32_t i = 0; i < value.getOperandCount(); i++) {
      if (i)
        stream << ",";
      // The constant itself is passed as the op, so its own type decides the number format, not
      // the op that refers to it.
      printLiteral(stream, value, i);
    }
  }

  stream << ")]";
}

// An escape runs from the escape character to the next 'm', the form of ANSI colour codes, and
// counts as nothing: "\x1b[33m%7\x1b[0m" gives 2. The rest is counted in bytes, so a multi-byte
// character in a name counts more than once.
uint32_t Disassembler::countVisibleChars(const std::string& text) {
  uint32_t count = 0;
  bool inEscape = false;

  for (char c : text) {
    if (inEscape)
      inEscape = c != 'm';
    else if (c == '\x1b')
      inEscape = true;
    else
      count++;
  }
  return count;
}

char Disassembler::getScopeChar(Scope scope) {
  // Indexed by the numeric value of the scope, so the letters must follow the order of the
  // enumeration; a value above Global gives '?' instead of reading past the string.
  constexpr const char* Letters = "dqswu";
  return uint8_t(scope) <= uint8_t(Scope::Global) ? Letters[uint8_t(scope)] : '?';
}

// Names and semantics come after every other declaration.
uint32_t Disassembler::getOpcodeSortKey(OpCode opCode) {
  bool isAnnotation = opCode == OpCode::Semantic || opCode == OpCode::DebugName
                   || opCode == OpCode::DebugMemberName;
  // The offset is larger than any ten-bit opcode, the widest the serialized form carries, and it
  // keeps the annotations in opcode order among themselves.
  return uint32_t(opCode) + (isAnnotation ? 1024u : 0u);
}

// Orders by sort key, then by the referenced def ids, then by the literals
// as signed numbers, then by operand count. Missing operands count as zero
// in both ops and literals are compared by their position among the
// literals, which keeps this a strict weak order for ops of one opcode
// whose operand counts differ.
bool Disassembler::declarationLess(const Op& a, const Op& b) {
  uint32_t keyA = getOpcodeSortKey(a.getOpCode());
  uint32_t keyB = getOpcodeSortKey(b.getOpCode());
  if (keyA != keyB)
    return keyA < keyB;

  uint32_t referencesA = std::min(a.getFirstLiteralOperandIndex(), a.getOperandCount());
  uint32_t referencesB = std::min(b.getFirstLiteralOperandIndex(), b.getOperandCount());

  for (uint32_t i = 0; i < std::max(referencesA, referencesB); i++) {
    uint32_t idA = i < referencesA ? a.getOperandDef(i).getId() : 0u;
    uint32_t idB = i < referencesB ? b.getOperandDef(i).getId() : 0u;
    if (idA != idB)
      return idA < idB;
  }

  uint32_t literalsA = a.getOperandCount() - referencesA;
  uint32_t literalsB = b.getOperandCount() - referencesB;

  // The shorter list compares as if filled up with zeros: {5} comes before {5, 1} but after {5,
  // -1}, and it ties with {5, 0}, which the operand count below then places second.
  for (uint32_t i = 0; i < std::max(literalsA, literalsB); i++) {
    int64_t valueA = i < literalsA ? int64_t(a.getOperand(referencesA + i).getValue()) : 0;
    int64_t valueB = i < literalsB ? int64_t(b.getOperand(referencesB + i).getValue()) : 0;
    if (valueA != valueB)
      return valueA < valueB;
  }

  return a.getOperandCount() < b.getOperandCount();
}

}
