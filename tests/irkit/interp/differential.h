#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "irkit/interp/interpreter.h"

namespace irkit::test::interp {

// How far a float result of the candidate may lie from the reference's.
struct Tolerance {
  enum class Kind {
    Exact,
    Ulp,
    Absolute,
  };

  Kind kind = Kind::Exact;
  double amount = 0.0;

  static Tolerance exact() { return Tolerance { }; }
  static Tolerance ulp(double units) { return Tolerance { .kind = Kind::Ulp, .amount = units }; }
  static Tolerance absolute(double distance) { return Tolerance { .kind = Kind::Absolute, .amount = distance }; }
};

struct DifferentialOptions {
  uint32_t environments = 300;
  uint64_t seed = 1;
  Tolerance tolerance;
  // Largest magnitude of a random float; 0 for the full spread (2^40).
  double floatLimit = 0.0;
  // Samples read the environment's images through makePointSampleHook.
  bool pointSamples = false;
  // Null: run the entry points. Otherwise the function to call in both
  // programs (functions keep their defs across most passes), with random
  // arguments of its parameters' types.
  ir::SsaDef function;
};

// A random environment for the declarations of a program: every input,
// push-data declaration, buffer and image filled with finite floats and
// integers that favour edge values.
Environment makeRandomEnvironment(const ir::Builder& builder, uint64_t seed, double floatLimit = 0.0);

// Answers ImageSample as a sampler of nearest filtering and clamp-to-edge
// addressing does at level 0 of the environment's images: the texel whose
// square holds the normalised coordinate, of the layer nearest the layer
// coordinate. Images are copied: a sampled image is never written.
ExternalOpHook makePointSampleHook(const ir::Builder& builder, const Environment& environment);

// Random arguments for the parameters of a function.
std::vector<Value> makeRandomArguments(const ir::Builder& builder, ir::SsaDef function, uint64_t seed,
  double floatLimit = 0.0);

// Runs the reference and the candidate on the same random environments and
// compares return value, outputs, buffers and images. An undefined result
// of the reference matches anything, and so does a reference run that ends
// on undefined control flow. Returns an empty string when they agree, else
// the seed, the inputs, both results and both programs of the first
// mismatch.
std::string compareOnRandomEnvironments(const ir::Builder& reference, const ir::Builder& candidate,
  const DifferentialOptions& options = { });

// Whether one result matches another under a tolerance; for tests of
// single runs.
std::string describeMismatch(const ir::Builder& reference, const RunResult& expected, const RunResult& actual,
  const Tolerance& tolerance);

}
