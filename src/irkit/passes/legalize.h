#pragma once

#include <functional>

#include "irkit/ir/builder.h"
#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/buffer_kind_pass.h"
#include "irkit/passes/cse_pass.h"
#include "irkit/passes/derivative_pass.h"
#include "irkit/passes/descriptor_phi_pass.h"
#include "irkit/passes/min_precision_pass.h"
#include "irkit/passes/resource_type/resource_type_pass.h"
#include "irkit/passes/scalarize_pass.h"
#include "irkit/passes/scratch/scratch_pass.h"
#include "irkit/passes/sync/sync_pass.h"

namespace irkit::ir {

// Everything that varies between callers of legalize: the options record of
// each configurable pass, handed to it as it is.
struct LegalizationOptions {
  ScratchPass::Options scratch;
  ArithmeticPass::Options arithmetic;
  MinPrecisionPass::Options minPrecision;
  ResourceTypePass::Options resourceType;
  BufferKindPass::Options bufferKind;
  ScalarizePass::Options scalarize;
  SyncPass::Options sync;
  DerivativePass::Options derivative;
  CsePass::Options cse;
  DescriptorPhiPass::Options descriptorPhi;

  // What the IR shader passes with all its option bits clear and a
  // structure alignment of 0.
  static LegalizationOptions irShaderDefaults();
};

// The pass entries legalize calls, one per step. Each returns the step's
// progress flag; entries whose flag the pipeline ignores return false, and
// the scoped control-flow conversion and the function type resolution
// return false for malformed input. The conversion also refuses a body
// already in block form: a caller with such input replaces that entry.
struct LegalizationPasses {
  using Entry = std::function<bool(Builder&, const LegalizationOptions&)>;

  Entry convertScopedCfg;
  Entry cfgCleanup;
  Entry resolveFunctionTypes;
  Entry buildSsa;
  Entry lowerMinPrecision;
  Entry scalarize;
  Entry resolveConsumeAs;
  Entry cleanupVectors;
  Entry lowerScratch;
  Entry propagateTypes;
  Entry inferResourceTypes;
  Entry convertBufferKinds;
  Entry removeUnused;
  Entry lowerConsumeAs;
  Entry propagateInvariance;
  Entry lowerArithmeticEarly;
  Entry optimizeArithmetic;
  Entry eliminateCommonSubexpressions;
  Entry removeTrivialPhis;
  Entry insertLoopExitPhis;
  Entry lowerDescriptorPhis;
  Entry handleDerivatives;
  Entry lowerArithmeticLate;
  Entry cleanupParameters;
  Entry cleanupFpModes;
  Entry synchronize;

  // The library's own passes.
  static LegalizationPasses defaults();
};

// Brings a freshly written program into the form the SPIR-V lowering
// accepts, in place. False, with an error logged, when the input is
// malformed or a loop of passes does not settle within its round limit;
// the program is then unusable.
bool legalize(Builder& builder, const LegalizationOptions& options);
bool legalize(Builder& builder, const LegalizationOptions& options, const LegalizationPasses& passes);

}
