#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>

#include "irkit/ir/builder.h"
#include "irkit/ir/divergence.h"
#include "irkit/ir/dominance.h"

namespace irkit::ir {

// Readable text of a program, one line per op. Only reads the Builder,
// which must outlive the Disassembler unchanged; names and analyses are
// taken at construction.
class Disassembler {
public:
  struct Options {
    // Defs named by a DebugName print as "%name".
    bool useDebugNames = false;
    // Enumeration and flag-set literals print by name.
    bool showEnumNames = false;
    // References to Undef and to non-array Constant ops print their value.
    bool inlineConstants = false;
    // Undef and non-array Constant ops get lines of their own.
    bool showConstants = false;
    // DebugName ops get lines of their own.
    bool showDebugNames = false;
    // The whole-program listing sorts the declarations.
    bool sortDeclarations = false;
    // Every line carries the uniformity letters of its def and block.
    bool showDivergence = false;
    // ANSI colours; alignment counts only visible characters.
    bool useColors = false;
  };

  Disassembler(const Builder& builder, const Options& options);

  Disassembler(const Disassembler&) = delete;
  Disassembler& operator=(const Disassembler&) = delete;

  void disassemble(std::ostream& stream) const;
  std::string disassemble() const;

  // The line of one op, ending in a newline; empty when the options
  // suppress the op. The op need not belong to the Builder.
  std::string disassembleOp(const Op& op) const;

  void printOp(std::ostream& stream, const Op& op) const;
  void printDef(std::ostream& stream, SsaDef def) const;
  void printOperand(std::ostream& stream, const Op& op, uint32_t index) const;
  void printLiteral(std::ostream& stream, const Op& op, uint32_t index) const;

private:
  const Builder& m_builder;
  Options m_options;

  // Declared in this order so that the analysis, which refers to the
  // graph, is destroyed first.
  std::unique_ptr<DominanceGraph> m_dominance;
  std::unique_ptr<DivergenceAnalysis> m_divergence;

  std::unordered_map<SsaDef, std::string> m_names;

  void collectDebugNames();

  bool isSuppressed(const Op& op) const;
  std::string formatPrefix(const Op& op) const;
  std::string formatTypeAndDef(const Op& op) const;
  void printAnnotations(std::ostream& stream, const Op& op) const;
  void printScopeChar(std::ostream& stream, Scope scope) const;
  void printInlineValue(std::ostream& stream, const Op& value) const;

  bool printString(std::ostream& stream, const Op& op, uint32_t index) const;
  void printConstantValue(std::ostream& stream, const Op& op, uint32_t index) const;
  bool printEnum(std::ostream& stream, const Op& op, uint32_t index) const;
  void printNumber(std::ostream& stream, uint64_t value) const;

  static uint32_t countVisibleChars(const std::string& text);
  static uint32_t getOpcodeSortKey(OpCode opCode);
  static char getScopeChar(Scope scope);
  static bool declarationLess(const Op& a, const Op& b);
};

}
