#pragma once

#include <cstdint>
#include <unordered_set>

#include "irkit/ir/builder.h"
#include "irkit/ir/dominance.h"
#include "irkit/ir/ssa_def_table.h"

namespace irkit::ir {

// For every def of one Builder, the widest Scope over which its value is the
// same for all invocations; for a Label how uniformly control reaches the
// block, for a Function the scope of the values it returns. Also marks the
// functions whose ops depend on the control flow they run in, and warns once
// when a barrier sits in control flow narrower than its execution scope.
// Computed in the constructor over a snapshot; Builder and graph must
// outlive the analysis unchanged.
class DivergenceAnalysis {
public:
  struct NodeInfo {
    Scope scope = Scope::Global;
    Scope entryScope = Scope::Global;
    bool callContextSensitive = false;
  };

  DivergenceAnalysis(const Builder& builder, const DominanceGraph& graph);

  DivergenceAnalysis(const DivergenceAnalysis&) = delete;
  DivergenceAnalysis& operator=(const DivergenceAnalysis&) = delete;

  // Global for the null def and for defs newer than the analysis.
  Scope getUniformScope(SsaDef def) const;

  bool isCallContextSensitive(SsaDef function) const { return getNode(function).callContextSensitive; }

  // Whether running the function can change memory, outputs or the
  // invocation's fate, or read memory that other invocations write, itself
  // or through any function it calls. Recursion counts as no effect of its
  // own.
  bool hasSideEffects(SsaDef function) const;

private:
  const Builder& m_builder;
  const DominanceGraph& m_graph;

  SsaDefTable<NodeInfo> m_nodes;

  SsaDef m_function;
  SsaDef m_block;

  ShaderStage m_stage = ShaderStage(0);
  SsaDef m_patchConstantFunction;
  uint32_t m_workgroupSize[3] = { };

  bool m_warnedBarrier = false;
  bool m_changed = false;

  void scanDeclarations();
  bool runSweep();

  Scope computeScope(const Op& op);

  // Reads never grow the table; records of defs newer than the analysis
  // read as the default record.
  const NodeInfo& getNode(SsaDef def) const { return m_nodes[def]; }
  NodeInfo* getWritableNode(SsaDef def);

  Scope getScope(SsaDef def) const;
  Scope getBlockScope() const { return getScope(m_block); }
  Scope getOperandScope(const Op& op) const;
  Scope getOperandAndBlockScope(const Op& op) const;

  void markFunction();
  void lowerScope(SsaDef def, Scope scope);
  void lowerEntryScope(SsaDef function, Scope scope);

  Scope getLabelScope(const Op& label) const;
  Scope getContinueBlockScope(const Op& header) const;
  Scope getLoopEntryScope(const Op& header, Scope entry) const;

  Scope getInputScope(const Op& declaration) const;
  Scope getBuiltInInputScope(const Op& declaration) const;
  Scope getInputLoadScope(const Op& op) const;
  Scope getResourceLoadScope(const Op& op);
  Scope getCallScope(const Op& op);
  Scope getDerivativeScope(const Op& op) const;

  void checkBarrier(const Op& op);

  bool isSingleThreadWorkgroup() const;

  bool hasSideEffects(SsaDef function, std::unordered_set<SsaDef>& visiting) const;
  bool isWritableUavRead(const Op& op) const;
};

}
