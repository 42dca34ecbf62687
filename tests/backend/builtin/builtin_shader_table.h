#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "backend/builtin/builtin_shader_builder.h"

namespace vexa::test {

// One shader composed from the emit helpers, as a generator would: the
// layout flags, the name and the code up to (not including) finish, and
// what the finished IR must show beyond validity.
struct BuiltInShaderCase {
  const char* name;
  uint8_t layoutFlags;
  std::function<void(VexaBuiltInShaderBuilder&, irkit::ir::Builder&)> generate;
  std::function<void(const irkit::ir::Builder&)> check;

  friend void PrintTo(const BuiltInShaderCase& c, std::ostream* os) { *os << c.name; }
};

// Compute stores per view kind, pixel stages of every input and resource
// kind with nested conditional blocks, and the full-screen vertex stage;
// shared by the tests and the benchmark.
const std::vector<BuiltInShaderCase>& getBuiltInShaderCases();

// The case of that name, or null.
const BuiltInShaderCase* findBuiltInShaderCase(const std::string& name);

// The case's module, generated under another name.
std::vector<uint32_t> generateBuiltInShader(const BuiltInShaderCase& c, const std::string& name,
  VexaBuiltInShaderSink& sink);

// The number of ops of an opcode in a program.
uint32_t countOps(const irkit::ir::Builder& builder, irkit::ir::OpCode opCode);

}  // namespace vexa::test
