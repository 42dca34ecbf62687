#pragma once

#include <cstdint>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Splits vector arithmetic, comparisons, conversions, casts and phis into
// ops on single components, or with keepPackedVectors on 32-bit pieces of
// 8- and 16-bit components, joined again by one CompositeConstruct. The
// vector cleanup step (scalarize_vector_cleanup.cpp) then folds away the
// extracts and constructs the split leaves behind.
class ScalarizePass {
public:
  struct Options {
    // Vectors of 8- and 16-bit components split into 32-bit pieces.
    bool keepPackedVectors = false;
  };

  // What a cleanup handler did and where the walk goes on (null: the end).
  struct StepResult {
    bool progress = false;
    SsaDef next;
  };

  ScalarizePass(Builder& builder, const Options& options);
  ~ScalarizePass();

  ScalarizePass(const ScalarizePass&) = delete;
  ScalarizePass& operator=(const ScalarizePass&) = delete;

  static void runPass(Builder& builder, const Options& options);

  // One cleanup step; true when it changed anything.
  static bool runVectorCleanupPass(Builder& builder);

  void run();

  // Scalarisation walk.
  void scalarizeOps();
  uint32_t getPieceSize(ScalarType type) const;
  SsaDef scalarizeOp(SsaDef def, bool allowPacked);
  SsaDef scalarizeCast(SsaDef def);
  SsaDef scalarizePhi(SsaDef def);
  SsaDef splitOp(SsaDef def, uint32_t resultPieceSize, uint32_t operandPieceSize);
  SsaDef extractPiece(SsaDef value, uint32_t first, uint32_t count);
  SsaDef buildVector(uint32_t count, const SsaDef* pieces);
  SsaDef assembleVector(uint32_t count, const SsaDef* pieces);

  // Vector cleanup step.
  bool cleanupVectors();
  StepResult simplifyExtract(SsaDef def);
  StepResult simplifyConstruct(SsaDef def);
  StepResult foldExtractOfConstruct(SsaDef def);
  StepResult foldExtractOfConstant(SsaDef def);
  StepResult foldExtractOfUndef(SsaDef def);
  StepResult foldConstructOfExtracts(SsaDef def);
  StepResult foldConstructOfConstants(SsaDef def);
  StepResult foldConstructOfUndefs(SsaDef def);

private:
  Builder& m_builder;
  Options m_options;
};

}
