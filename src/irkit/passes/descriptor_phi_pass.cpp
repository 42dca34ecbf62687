/*
 * Drives the rewrite of phis over descriptor reads: candidates are gathered and filtered, the
 * divergence analysis is built if some are left, each candidate is rewritten, and overlapping
 * declarations are merged at the end. Candidates are recorded before the first rewrite, so
 * m_replaced maps defs that a rewrite replaced to their substitutes, and resolveCandidate applies
 * it. The declaration merge can also run by itself.
 */
#include "irkit/passes/descriptor_phi_pass.h"

namespace irkit::ir {

DescriptorPhiPass::DescriptorPhiPass(Builder& builder, const Options& options)
: m_builder(builder), m_options(options) { }

DescriptorPhiPass::~DescriptorPhiPass() {
  m_candidates.clear();
  // The divergence analysis was built on the dominance graph and goes first.
  m_divergence.reset();
  m_dominance.reset();
}

bool DescriptorPhiPass::runPass(Builder& builder, const Options& options) {
  DescriptorPhiPass pass(builder, options);
  return pass.run();
}

bool DescriptorPhiPass::runDeclarationMergePass(Builder& builder, const Options& options) {
  DescriptorPhiPass pass(builder, options);
  return pass.mergeOverlappingDeclarations();
}

bool DescriptorPhiPass::run() {
  if (!m_options.enabled)
    return false;

  gatherCandidates();

  if (m_candidates.empty())
    return false;

  ensureDivergenceAnalysis();

  for (const Candidate& candidate : m_candidates)
    rewriteCandidate(candidate);

  mergeOverlappingDeclarations();
  return true;
}

void DescriptorPhiPass::ensureDominanceGraph() {
  if (!m_dominance)
    m_dominance = std::make_unique<DominanceGraph>(m_builder);
}

void DescriptorPhiPass::ensureDivergenceAnalysis() {
  ensureDominanceGraph();

  if (!m_divergence)
    m_divergence = std::make_unique<DivergenceAnalysis>(m_builder, *m_dominance);
}

// Needs ensureDominanceGraph to have run before.
SsaDef DescriptorPhiPass::getHeaderTerminator(SsaDef header) const {
  return m_dominance->getBlockTerminator(header);
}

bool DescriptorPhiPass::isCandidateRewritable(const Candidate& candidate) {
  // A range of one selector value leaves nothing to index.
  if (candidate.end == candidate.first + 1u)
    return false;

  ensureDominanceGraph();

  // The rewrite selects the fallback right before the header's terminator.
  SsaDef terminator = getHeaderTerminator(candidate.header);

  // Components without a fallback hold a null def and pass.
  for (SsaDef fallback : candidate.fallbacks) {
    if (fallback && !m_dominance->dominates(fallback, terminator))
      return false;
  }

  return true;
}

SsaDef DescriptorPhiPass::resolveReplaced(SsaDef def) const {
  auto entry = m_replaced.find(def);
  return entry == m_replaced.end() ? def : entry->second;
}

DescriptorPhiPass::Candidate DescriptorPhiPass::resolveCandidate(const Candidate& candidate) const {
  Candidate result = candidate;
  result.selector = resolveReplaced(candidate.selector);

  for (uint32_t k = 0; k < 4; k++) {
    result.fallbacks[k] = resolveReplaced(candidate.fallbacks[k]);

    // A phi that is gone has nothing left to replace.
    if (m_replaced.count(candidate.phis[k]))
      result.phis[k] = SsaDef();
  }

  uint32_t literals = result.access.getFirstLiteralOperandIndex();

  // Operand 0, the descriptor, keeps its recorded def, and the loop ends before the literals,
  // which are not defs.
  for (uint32_t i = 1; i < literals; i++)
    result.access.setOperand(i, resolveReplaced(result.access.getOperandDef(i)));

  return result;
}

}
