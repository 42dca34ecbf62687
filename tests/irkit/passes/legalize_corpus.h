#pragma once

#include <optional>
#include <string>
#include <vector>

#include "irkit/passes/legalize.h"

namespace irkit::test {

// A program written as a front end would write it: scoped control flow,
// temporaries, untyped resources and minimum-precision types.
struct LegalizeCorpusEntry {
  const char* name;
  std::string text;
  // The interpreter can run it before and after legalisation.
  bool interpret;
  // A compute shader of one invocation whose results land in UAV buffers.
  bool compute;
  // A vertex shader whose "TEXCOORD" output is captured by transform
  // feedback, lowered by the I/O pass before legalisation.
  bool transformFeedback = false;
  // Not 0: the module's OutputVertices, the capability of its stage and no
  // GeometryStreams.
  uint32_t outputVertices = 0;
  // When given: the module's count of NonUniform decorations, and
  // ShaderNonUniform declared exactly when there is one.
  std::optional<uint32_t> nonUniformDecorations = std::nullopt;
};

const std::vector<LegalizeCorpusEntry>& getLegalizeCorpus();

// Arrays reached with a vector component the shader computes.
const std::vector<LegalizeCorpusEntry>& getComputedComponentCorpus();

// Atomics whose value or result differs in signedness from the memory.
const std::vector<LegalizeCorpusEntry>& getAtomicSignednessCorpus();

// Arrays copied from the element of a constant-buffer array that a
// computed descriptor index picks.
const std::vector<LegalizeCorpusEntry>& getComputedDescriptorCorpus();

// Textures picked from registers in a row and sampled again outside the
// pick, picks by selectors wider than 32 bits, by an earlier pick's result
// and by a function's parameter, and shaders of the stages whose modes
// carry counts.
const std::vector<LegalizeCorpusEntry>& getDescriptorSelectionCorpus();

// Picks by a helper's parameter, uniform or not whatever the helper
// returns and however it is called, and by thread-id components.
const std::vector<LegalizeCorpusEntry>& getUniformityCorpus();

// A compute shader of one invocation: %p is the u32x4 push data, %p0 and
// %p1 its first components, %r = %p1 & 3; constants %c0 to %c4 and %c7.
std::string makeComputeProgram(const std::string& declarations, const std::string& code);

// A scoped loop of the temporary %i from 0 to 3, its value %iv.
std::string makeLoopOverI(const std::string& body);

// The IR shader's options with LDS and UAV barrier insertion and the
// descriptor-phi pass on.
ir::LegalizationOptions getCorpusOptions();

}
