#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "irkit/ir/builder.h"

namespace irkit::test {

// The IR test corpus: small programs that together hold every operand
// form, type shape and control-flow shape the serializer and the analyses
// meet. The round-trip and reader fuzz tests run over all of them; the
// analysis tests parse the text programs by name.
struct CorpusProgram {
  std::string name;
  ir::Builder builder;
};

// Text of one text program of the corpus, in the form parseIr reads.
const char* getCorpusText(const std::string& name);

// Every program, text ones parsed, the rest built through the Builder.
std::vector<CorpusProgram> buildCorpus();

// The serialized form of a program in a buffer of exactly the computed
// size, as the shader cache keeps it.
std::vector<uint8_t> serializeProgram(const ir::Builder& builder);

}
