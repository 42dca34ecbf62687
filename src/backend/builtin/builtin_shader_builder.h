#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/builtin/builtin_resource_mapping.h"
#include "backend/builtin/builtin_shader_sink.h"
#include "irkit/ir/builder.h"

namespace vexa {

// The four inputs every generated compute stage starts with.
struct VexaBuiltInComputeIds {
  irkit::ir::SsaDef globalId;     // u32x3
  irkit::ir::SsaDef workgroupId;  // u32x3
  irkit::ir::SsaDef localId;      // u32x3
  irkit::ir::SsaDef localIndex;   // u32
};

// What the shared full-screen vertex stage hands to a generator.
struct VexaBuiltInFullscreenVertex {
  irkit::ir::SsaDef vertexId;    // u32
  irkit::ir::SsaDef instanceId;  // u32
  irkit::ir::SsaDef coord;       // f32x2, 0 to 1 across the viewport
};

// The context of one built-in shader generation. The generator keeps an
// empty irkit::ir::Builder beside it, fills it through the emit helpers and
// calls finish once, which returns the SPIR-V module. Neither object is
// shared between threads.
class VexaBuiltInShaderBuilder {
public:
  // The name names the entry point and the dump file; the sink receives the
  // log lines and the dump and must outlive the context.
  VexaBuiltInShaderBuilder(const VexaBuiltInResourceMapping& mapping, std::string name, VexaBuiltInShaderSink& sink);

  VexaBuiltInShaderBuilder(const VexaBuiltInShaderBuilder&) = delete;
  VexaBuiltInShaderBuilder& operator=(const VexaBuiltInShaderBuilder&) = delete;

  const std::string& getName() const { return m_name; }

  // The entry function of one block that only returns, and its EntryPoint
  // (named after the shader) with f32 rounding to nearest and denormals
  // flushed. Leaves the cursor in the block, before its Return.
  irkit::ir::SsaDef declareEntryPoint(irkit::ir::Builder& builder, irkit::ir::ShaderStage stage);

  // Runs the finishing passes and lowers the program; the module's words,
  // or none when the program cannot be lowered (logged at error level).
  // Dumps the module and logs the optimised IR at debug level.
  std::vector<uint32_t> finish(irkit::ir::Builder& builder);

  // Writes the module as "<dump folder>/<name>.spv"; nothing without a name
  // or folder. A failure warns once per sink.
  void dumpSpirv(uint32_t wordCount, const uint32_t* words);

  // One log line per op; no disassembly at all below the sink's level.
  void logIr(LogLevel level, const irkit::ir::Builder& builder);

  // Inputs, push data and samplers (builtin_inputs.cpp). Each returns the
  // loaded value.
  irkit::ir::SsaDef loadPushData(irkit::ir::Builder& builder, irkit::ir::BasicType type, uint32_t offset,
    const char* name);
  // The heap sampler whose index is the u32 push-data member at offset.
  irkit::ir::SsaDef loadHeapSampler(irkit::ir::Builder& builder, uint32_t offset, const char* name);
  irkit::ir::SsaDef loadBuiltInInput(irkit::ir::Builder& builder, irkit::ir::BasicType type,
    irkit::ir::BuiltIn builtIn, irkit::ir::InterpolationMode interpolation);
  irkit::ir::SsaDef loadInput(irkit::ir::Builder& builder, irkit::ir::BasicType type, uint32_t location,
    const char* name, irkit::ir::InterpolationMode interpolation);
  VexaBuiltInComputeIds beginComputeShader(irkit::ir::Builder& builder, uint32_t x, uint32_t y, uint32_t z);
  // The loaded sample id; left unused it disappears in finish.
  irkit::ir::SsaDef beginPixelShader(irkit::ir::Builder& builder);

  // Outputs and the full-screen vertex stage (builtin_outputs.cpp).
  void storeBuiltInOutput(irkit::ir::Builder& builder, irkit::ir::BuiltIn builtIn, irkit::ir::SsaDef value);
  void storeOutput(irkit::ir::Builder& builder, uint32_t location, irkit::ir::SsaDef value, const char* name);
  // One triangle over the viewport from vertices 0 to 2, without buffers.
  VexaBuiltInFullscreenVertex beginFullscreenVertexShader(irkit::ir::Builder& builder);

  // A function "linear_to_srgb_<type>" that applies the sRGB transfer
  // function to the colour components of an f32 value of type's first
  // member, alpha passed through, nothing clamped (builtin_srgb.cpp). It
  // precedes the entry function; the cursor stays where it was. Each call
  // adds a function: call it once per shader and apply it with
  // FunctionCall.
  irkit::ir::SsaDef emitLinearToSrgbFunction(irkit::ir::Builder& builder, const irkit::ir::Type& type);

private:
  VexaBuiltInResourceMapping m_mapping;
  std::string m_name;
  VexaBuiltInShaderSink& m_sink;

  void runPasses(irkit::ir::Builder& builder);
};

}  // namespace vexa
