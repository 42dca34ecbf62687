#pragma once

#include <string>
#include <vector>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Checks that a program is well formed: program order and its markers,
// declarations ahead of code, references to live ops only, exact use lists,
// operand counts and the types of the ops whose types are fixed. Passes run
// it after every change in debug and test builds.
class Validator {
public:
  explicit Validator(const Builder& builder) : m_builder(builder) { }

  // One line per problem, "%def OpCode: what is wrong"; empty when valid.
  std::vector<std::string> collectErrors() const;

  // Reports every problem at error level through the library's logger.
  bool validate() const;

private:
  const Builder& m_builder;

  void checkOrder(std::vector<std::string>& errors) const;
  void checkOp(const Op& op, std::vector<std::string>& errors) const;
  void checkOperands(const Op& op, std::vector<std::string>& errors) const;
  void checkUses(const Op& op, std::vector<std::string>& errors) const;
  void checkTypes(const Op& op, std::vector<std::string>& errors) const;

  bool isLive(SsaDef def) const;
};

}
