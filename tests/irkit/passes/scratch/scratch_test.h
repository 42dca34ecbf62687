#pragma once

#include <string>
#include <vector>

#include "irkit/ir_text.h"
#include "irkit/passes/scratch/scratch_pass.h"

namespace irkit::test {

// The options the IR shader hands the scratch pass.
inline constexpr ir::ScratchPass::Options IrShaderScratchOptions = {
  .boundsCheck = 1,
  .cbvArraysToFunctions = 1,
  .promoteConstantIndexed = 1,
  .promoteDynamicIndexed = 1,
  .maxScratchSizeDynamicLoads = 8,
  .maxScratchSizeDynamicStores = 2,
  .maxConstantSizeDynamicLoads = 4,
};

// A pixel shader reading u32 input %in (location 0) and writing the u32
// output %out (location 0); the code runs in the block %entry of %main.
IrProgram parseScratchShader(const std::string& declarations, const std::string& code);

// Parses IR text and gives each DescriptorLoad the resource class of its
// declaration, as built IR has.
IrProgram parseScratchIr(const std::string& text);

uint32_t countOps(const ir::Builder& builder, ir::OpCode opCode);

// The first op of the opcode in program order; the empty op when none.
const ir::Op& findOp(const ir::Builder& builder, ir::OpCode opCode);

// The function whose DebugName is name; null when there is none.
ir::SsaDef findFunction(const ir::Builder& builder, const std::string& name);

// Validator errors and block-form errors together.
std::vector<std::string> collectAllErrors(const ir::Builder& builder);

}
