#pragma once

#include <utility>

#include "irkit/passes/legalize.h"

namespace irkit::test {

// Every entry of the pass table with the name tests and benchmarks print.
inline constexpr std::pair<ir::LegalizationPasses::Entry ir::LegalizationPasses::*, const char*> LegalizationEntries[] = {
  { &ir::LegalizationPasses::convertScopedCfg, "convertScopedCfg" },
  { &ir::LegalizationPasses::cfgCleanup, "cfgCleanup" },
  { &ir::LegalizationPasses::resolveFunctionTypes, "resolveFunctionTypes" },
  { &ir::LegalizationPasses::buildSsa, "buildSsa" },
  { &ir::LegalizationPasses::lowerMinPrecision, "lowerMinPrecision" },
  { &ir::LegalizationPasses::scalarize, "scalarize" },
  { &ir::LegalizationPasses::resolveConsumeAs, "resolveConsumeAs" },
  { &ir::LegalizationPasses::cleanupVectors, "cleanupVectors" },
  { &ir::LegalizationPasses::lowerScratch, "lowerScratch" },
  { &ir::LegalizationPasses::propagateTypes, "propagateTypes" },
  { &ir::LegalizationPasses::inferResourceTypes, "inferResourceTypes" },
  { &ir::LegalizationPasses::convertBufferKinds, "convertBufferKinds" },
  { &ir::LegalizationPasses::removeUnused, "removeUnused" },
  { &ir::LegalizationPasses::lowerConsumeAs, "lowerConsumeAs" },
  { &ir::LegalizationPasses::propagateInvariance, "propagateInvariance" },
  { &ir::LegalizationPasses::lowerArithmeticEarly, "lowerArithmeticEarly" },
  { &ir::LegalizationPasses::optimizeArithmetic, "optimizeArithmetic" },
  { &ir::LegalizationPasses::eliminateCommonSubexpressions, "cse" },
  { &ir::LegalizationPasses::removeTrivialPhis, "removeTrivialPhis" },
  { &ir::LegalizationPasses::insertLoopExitPhis, "insertLoopExitPhis" },
  { &ir::LegalizationPasses::lowerDescriptorPhis, "lowerDescriptorPhis" },
  { &ir::LegalizationPasses::handleDerivatives, "handleDerivatives" },
  { &ir::LegalizationPasses::lowerArithmeticLate, "lowerArithmeticLate" },
  { &ir::LegalizationPasses::cleanupParameters, "cleanupParameters" },
  { &ir::LegalizationPasses::cleanupFpModes, "cleanupFpModes" },
  { &ir::LegalizationPasses::synchronize, "synchronize" },
};

}
