#pragma once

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
};

const std::vector<LegalizeCorpusEntry>& getLegalizeCorpus();

// The IR shader's options with LDS and UAV barrier insertion and the
// descriptor-phi pass on.
ir::LegalizationOptions getCorpusOptions();

}
