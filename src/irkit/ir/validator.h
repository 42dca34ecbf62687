#pragma once

#include <string>
#include <vector>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Checks that a program is well formed: program order and its markers,
// declarations ahead of code, references to live ops only, exact use lists,
// operand counts, the literals of the execution modes whose range Vulkan
// fixes, the modes a geometry or hull entry point must have and those it may
// have once only, float modes of float scalars alone, the geometry streams that emits and outputs name, the types
// of the ops whose types are fixed, descriptor loads that name one
// descriptor wherever code uses them, and code that reads only values of
// its own function. Passes run it after every change in debug and test
// builds.
class Validator {
public:
  explicit Validator(const Builder& builder) : m_builder(builder) { }

  // One line per problem, "%def OpCode: what is wrong"; empty when valid.
  std::vector<std::string> collectErrors() const;

  // Reports every problem at error level through the library's logger.
  bool validate() const;

  // The control-flow passes' form, checked on request: each function a
  // sequence of blocks (a Label, ops, exactly one terminator), Label
  // operands naming the function's labels in the shape of their Construct,
  // headers ending in a branch their construct allows, branch targets and
  // switch cases well formed, phis at the top of their block with exactly
  // one pair per predecessor. Scoped control flow is an error here.
  std::vector<std::string> collectBlockFormErrors() const;

private:
  const Builder& m_builder;

  void checkOrder(std::vector<std::string>& errors) const;
  void checkOp(const Op& op, std::vector<std::string>& errors) const;
  void checkOperands(const Op& op, std::vector<std::string>& errors) const;
  void checkUses(const Op& op, std::vector<std::string>& errors) const;
  void checkTypes(const Op& op, std::vector<std::string>& errors) const;
  void checkFunctionScope(std::vector<std::string>& errors) const;
  void checkDescriptorLoad(const Op& op, std::vector<std::string>& errors) const;
  void checkExecutionMode(const Op& op, std::vector<std::string>& errors) const;
  void checkRequiredModes(const Op& entryPoint, std::vector<std::string>& errors) const;
  void checkRepeatedModes(std::vector<std::string>& errors) const;
  void checkStreams(std::vector<std::string>& errors) const;

  bool isLive(SsaDef def) const;
  std::string describeFunction(SsaDef function) const;
};

}
