#pragma once

#include <ostream>
#include <span>
#include <string>

#include "irkit/ir_text.h"

namespace irkit::test {

// Hand-built IR programs of the kinds the built-in operations generate, in
// IR text (descriptor loads resolved when parsed with parseCorpusProgram).
struct CorpusProgram {
  const char* name;
  const char* text;

  friend void PrintTo(const CorpusProgram& program, std::ostream* os) { *os << program.name; }
};

// Compute clear of a 2D image: every thread inside the extent given in push
// data writes the push-data colour through an image store.
//   push data: f32x4 colour at 0, u32x2 extent at 16; binding 0: the image.
extern const CorpusProgram ComputeClearImage;

// Sums i over i below a push-data limit, odd i twice, in one thread: a loop
// whose header merges two values, with a selection inside its body.
//   push data: u32 limit at 0; binding 0: a raw buffer, the sum at 0.
extern const CorpusProgram LoopWithPhis;

// The whole corpus, the compute clear first.
std::span<const CorpusProgram> getCorpus();

IrProgram parseCorpusProgram(const CorpusProgram& program);

}
