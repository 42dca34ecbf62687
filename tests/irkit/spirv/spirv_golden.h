#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace irkit::test {

// Instruction-sequence goldens for lowered modules, independent of how ids
// happen to be numbered. One instruction a line, the opcode name and then
// one token per operand word:
//
//   OpLoad i32 %index %vertex_index
//   OpISub u32 %result %index %base
//
// A token starting with % names an id: the same name is the same id and
// different names are different ids. A number (decimal or 0x hex) is a
// literal word. Anything else is the symbol of a type or constant id:
// "void", "bool", "u32", "f32x4", "{u32,u32}", "u32[4]", "f32[]",
// "ptr(StorageBuffer,u32)", "image", "sampled_image", "sampler", "fn",
// "u32(1)", "i32(-1)", "f32(0.5)", "f32x2(0.5,0.5)", "true", "false",
// "null(u32x4)".
using GoldenBindings = std::map<std::string, uint32_t>;

// Symbols of the module's types and constants by id.
std::map<uint32_t, std::string> getSpirvSymbols(const std::vector<uint32_t>& words);

// The function bodies of a module, one instruction a line, with types and
// constants as symbols and other ids as %id, for failure messages.
std::string printSpirvCode(const std::vector<uint32_t>& words);

// Succeeds when some run of consecutive instructions of the function bodies
// matches every line of the golden; the names it bound are stored in
// bindings. Whitespace does not matter. On failure, prints both texts.
testing::AssertionResult matchesGolden(const std::vector<uint32_t>& words, const std::string& golden,
  GoldenBindings* bindings = nullptr);

}
