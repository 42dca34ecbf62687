#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "irkit/ir/builder.h"
#include "irkit/ir/divergence.h"
#include "irkit/ir/dominance.h"

namespace irkit::ir {

// Turns an if/else ladder or a switch that reads the same way from SRVs in
// consecutive registers, chosen by one integer selector, into one access
// through a descriptor array indexed by the selector; then fuses SRV and
// sampler declarations whose register ranges overlap. The branch code the
// rewrite leaves unused is left for RemoveUnusedPass.
class DescriptorPhiPass {
public:
  struct Options {
    uint8_t enabled = 0;
  };

  // One recognised selection. Value first+k of the selector reads register
  // baseRegister+k; per component, the phi it stands for and the value the
  // phi takes outside [first, end) (null: none).
  struct Candidate {
    SsaDef declaration;
    SsaDef header;
    Op access;
    SsaDef selector;
    uint64_t first = 0;
    uint64_t end = 0;
    uint32_t space = 0;
    uint32_t baseRegister = 0;
    SsaDef phis[4] = { };
    SsaDef fallbacks[4] = { };
  };

  DescriptorPhiPass(Builder& builder, const Options& options);
  ~DescriptorPhiPass();

  DescriptorPhiPass(const DescriptorPhiPass&) = delete;
  DescriptorPhiPass& operator=(const DescriptorPhiPass&) = delete;

  // True when at least one selection was rewritten.
  static bool runPass(Builder& builder, const Options& options);

  // The declaration merge alone, whatever `enabled` says; true when a
  // DescriptorLoad was redirected.
  static bool runDeclarationMergePass(Builder& builder, const Options& options);

  bool run();

  void ensureDominanceGraph();
  void ensureDivergenceAnalysis();

  bool isCandidateRewritable(const Candidate& candidate);

  // Access predicates shared by matching, rewrite and merge.
  void addCandidate(const Candidate& candidate);
  std::pair<SsaDef, uint32_t> getDescriptorSource(const Op& op) const;
  bool isIndexableAccess(const Op& op) const;
  // The register an access reads: its declaration's plus a constant index;
  // none where the index is computed or names a whole array.
  std::optional<uint32_t> getAccessRegister(const Op& access) const;
  SsaDef getAccessDeclaration(const Op& access) const;
  bool accessesMatch(const Op& a, const Op& b) const;
  static bool declarationsMatch(Op a, Op b);
  static SsaDef findPhiIncoming(const Op& phi, SsaDef block);

  // Matching.
  void gatherCandidates();
  void analyzePhi(const Op& phi);
  void matchBranchSelection(const Op& phi, const Op& branch, SsaDef header);
  void matchSwitchSelection(const Op& phi, const Op& branch, SsaDef header);

  // Rewrite.
  // The candidate as gathered: a later candidate may name phis an earlier
  // rewrite replaced, which it reads through their new values.
  void rewriteCandidate(const Candidate& candidate);
  // An index of the given type as the unsigned type wide, of at least its
  // width, with its value kept; converted right before ref.
  SsaDef convertToUnsignedIndex(SsaDef index, BasicType type, BasicType wide, SsaDef ref);
  std::string getDebugName(SsaDef def) const;

  // Declaration merge.
  bool mergeOverlappingDeclarations();
  bool mergeDeclarations(const Op& target, const Op& source);
  bool redirectDescriptorLoads(const Op& source, const Op& target, uint32_t offset);

  const std::vector<Candidate>& getCandidates() const { return m_candidates; }
  bool hasDominanceGraph() const { return m_dominance != nullptr; }
  bool hasDivergenceAnalysis() const { return m_divergence != nullptr; }

private:
  Builder& m_builder;
  Options m_options;

  std::unique_ptr<DominanceGraph> m_dominance;
  std::unique_ptr<DivergenceAnalysis> m_divergence;

  std::vector<Candidate> m_candidates;

  // Phis an earlier rewrite replaced, to the value now standing for them:
  // later candidates may name them as selector, fallback or operand.
  std::unordered_map<SsaDef, SsaDef> m_replaced;

  SsaDef resolveReplaced(SsaDef def) const;
  Candidate resolveCandidate(const Candidate& candidate) const;
  SsaDef getHeaderTerminator(SsaDef header) const;
};

}
