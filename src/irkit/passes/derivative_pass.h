#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>

#include "irkit/ir/builder.h"
#include "irkit/ir/divergence.h"
#include "irkit/ir/dominance.h"

namespace irkit::ir {

// Makes the implicit derivatives of a pixel shader defined: derivatives of
// quad-uniform finite values fold to zero, and implicit-derivative ops in
// control flow that a quad may not run together are recomputed in the
// nearest quad-uniform dominator (samples get explicit gradients computed
// there). Copied chain ops left without users go to RemoveUnusedPass.
class DerivativePass {
public:
  struct Options {
    uint8_t hoistDerivativeChains = 1;
    uint8_t hoistSampleChains = 0;
    uint8_t hoistDescriptorLoads = 1;
  };

  DerivativePass(Builder& builder, const Options& options);
  ~DerivativePass();

  DerivativePass(const DerivativePass&) = delete;
  DerivativePass& operator=(const DerivativePass&) = delete;

  // True when the program changed.
  static bool runPass(Builder& builder, const Options& options);

  bool run();
  bool processDerivatives();

  static bool needsImplicitDerivatives(const Op& op);
  bool isQuadUniformAndFinite(const Op& value) const;

  // Whether the op's operand chain can be computed again at the end of
  // the block.
  bool canRecomputeAt(const Op& op, SsaDef block);
  bool isReadOnlyDescriptor(const Op& descriptor) const;

  void scheduleHoist(const Op& op, SsaDef block);
  void applyHoists();

private:
  Builder& m_builder;
  Options m_options;
  ShaderStage m_stage = ShaderStage(0);

  std::unique_ptr<DominanceGraph> m_dominance;
  std::unique_ptr<DivergenceAnalysis> m_divergence;

  std::map<SsaDef, SsaDef> m_hoistTargets;

  // Ops this run added. The Builder hands out the defs of removed ops
  // again, so the dominance snapshot cannot tell them apart.
  std::unordered_set<SsaDef> m_created;

  SsaDef addCreated(SsaDef ref, Op op);
  SsaDef findBlock(SsaDef def) const;
};

}
