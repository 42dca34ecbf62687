// Common-subexpression elimination. Generated shaders repeat loads,
// extracts and arithmetic freely, and scalarisation multiplies the extracts;
// merging equal values lets dead-operation removal take the rest. Merges
// only replace ops; the callers alternate this pass with RemoveUnusedPass
// until it reports no progress.

#include "irkit/passes/cse_pass.h"

#include <algorithm>

#include "irkit/passes/value_ops.h"

namespace irkit::ir {

namespace {

constexpr uint32_t Hoisted = ~0u;

// The first literal of a Label is its construct; StructuredLoop is 2.
bool isLoopHeader(const Op& label) {
  return label.getOpCode() == OpCode::Label
      && label.getOperand(label.getFirstLiteralOperandIndex()).getValue() == 2u;
}

}

CsePass::CsePass(Builder& builder, const Options& options)
: m_builder(builder), m_options(options), m_dominance(std::make_unique<DominanceGraph>(builder)),
  m_order(builder.getMaxDef()) { }

CsePass::~CsePass() = default;

bool CsePass::runPass(Builder& builder, const Options& options) {
  CsePass pass(builder, options);
  return pass.run();
}

bool CsePass::run() {
  if (!m_builder.getCodeStart())
    return false;

  bool progress = false;

  SsaDef def = m_builder.getCodeStart();
  while (def) {
    const Op& op = m_builder.getOp(def);
    m_order[def] = ++m_position;

    switch (classifyOp(op)) {
      case OpClass::Candidate:
        def = processCandidate(op, progress);
        continue;
      case OpClass::Barrier:
        m_functionIsPure = false;
        break;
      case OpClass::Neither:
        break;
    }

    if (op.getOpCode() == OpCode::Label) {
      m_labels.push_back(def);
    } else if (op.getOpCode() == OpCode::Function) {
      m_function = def;
      m_functionIsPure = true;
    } else if (op.getOpCode() == OpCode::FunctionEnd) {
      // Only functions that end before a call can be known pure there.
      if (m_functionIsPure)
        m_pureFunctions.insert(m_function);
      m_function = SsaDef();
    }

    def = m_builder.getNextDef(def);
  }

  mergePhis();
  return progress;
}

uint32_t CsePass::hashOp(const Op& op) {
  return op.hash();
}

CsePass::OpClass CsePass::classifyOp(const Op& op) const {
  switch (op.getOpCode()) {
    // A temporary may change between two calls of a function that reads or
    // writes it, so such a function is not pure; its loads are never
    // merged either.
    case OpCode::TmpLoad:
    case OpCode::TmpStore:
    case OpCode::Barrier:
    case OpCode::ScratchLoad:
    case OpCode::ScratchStore:
    case OpCode::LdsLoad:
    case OpCode::LdsStore:
    case OpCode::OutputLoad:
    case OpCode::OutputStore:
    case OpCode::BufferStore:
    case OpCode::MemoryLoad:
    case OpCode::MemoryStore:
    case OpCode::LdsAtomic:
    case OpCode::BufferAtomic:
    case OpCode::ImageAtomic:
    case OpCode::CounterAtomic:
    case OpCode::MemoryAtomic:
    case OpCode::ImageStore:
    case OpCode::EmitVertex:
    case OpCode::EmitPrimitive:
    case OpCode::Demote:
    case OpCode::RovScopedLockBegin:
    case OpCode::RovScopedLockEnd:
      return OpClass::Barrier;

    case OpCode::FunctionCall:
      return m_pureFunctions.count(op.getOperandDef(0)) ? OpClass::Candidate : OpClass::Barrier;

    // What a UAV holds may change between two loads.
    case OpCode::ImageLoad:
    case OpCode::BufferLoad:
      return m_builder.getOperandOp(op, 0).getType() == Type(ScalarType::Uav) ? OpClass::Barrier : OpClass::Candidate;

    default:
      return isReadOnlyValueOp(op.getOpCode()) ? OpClass::Candidate : OpClass::Neither;
  }
}

bool CsePass::canHoist(const Op& op) const {
  switch (op.getOpCode()) {
    case OpCode::Cast:
    case OpCode::CompositeExtract:
    case OpCode::CompositeConstruct:
    case OpCode::PushDataLoad:
    case OpCode::InputLoad:
      return true;
    case OpCode::DescriptorLoad:
      return m_options.allowDescriptorLoad != 0;
    default:
      return false;
  }
}

// Across blocks the graph's matrices answer. Within a block the walk order
// does: every table entry was visited before the current op, and the graph's
// own answer there walks the block backwards, which made long straight-line
// shaders quadratic. An op hoisted into the block being walked lands before
// its terminator, after the current op, and so dominates nothing there.
bool CsePass::dominates(SsaDef a, SsaDef b) const {
  SsaDef blockA = m_dominance->getBlockForDef(a);
  SsaDef blockB = m_dominance->getBlockForDef(b);
  if (blockA != blockB)
    return m_dominance->blockDominates(blockA, blockB);
  return m_order[a] != Hoisted && m_order[a] < m_order[b];
}

const Op& CsePass::getEntryOp(SsaDef entry) const {
  if (!m_entryOps.empty()) {
    auto kept = m_entryOps.find(entry);
    if (kept != m_entryOps.end())
      return kept->second;
  }
  return m_builder.getOp(entry);
}

// The bucket of the hash, or the empty one where it would go. The hash is
// spread over the index bits first, as op hashes differ mostly in their
// low operand bits.
CsePass::Bucket& CsePass::findBucket(uint32_t hash) {
  if (m_bucketPages.empty())
    allocateBuckets(6);

  uint32_t mask = (1u << m_bucketBits) - 1u;
  uint32_t index = (hash * 0x9E3779B9u) >> (32u - m_bucketBits);
  while (getBucket(index).first && getBucket(index).hash != hash)
    index = (index + 1u) & mask;
  return getBucket(index);
}

void CsePass::allocateBuckets(uint32_t bits) {
  m_bucketBits = bits;
  uint32_t pageSize = std::min(1u << bits, 1u << BucketPageBits);
  for (uint32_t i = 0; i < (1u << bits) / pageSize; i++)
    m_bucketPages.push_back(std::make_unique<Bucket[]>(pageSize));
}

void CsePass::growBuckets() {
  std::vector<std::unique_ptr<Bucket[]>> old;
  old.swap(m_bucketPages);
  uint32_t count = 1u << m_bucketBits;
  allocateBuckets(m_bucketBits + 1u);

  for (uint32_t i = 0; i < count; i++) {
    const Bucket& bucket = old[i >> BucketPageBits][i & ((1u << BucketPageBits) - 1u)];
    if (bucket.first)
      findBucket(bucket.hash) = bucket;
  }
}

void CsePass::keepVisitedUsers(SsaDef def) {
  for (SsaDef user : m_builder.getUses(def)) {
    if (m_order[user])
      m_entryOps.try_emplace(user, m_builder.getOp(user));
  }
}

SsaDef CsePass::processCandidate(const Op& op, bool& progress) {
  SsaDef def = op.getDef();
  uint32_t hash = hashOp(op);
  Bucket& bucket = findBucket(hash);

  // A chain that already holds the op (visited again after a hoist) gets
  // no second entry for it, which would close the chain into a loop.
  SsaDef last;
  bool listed = false;
  for (SsaDef kept = bucket.first; kept; kept = m_nextEqual[kept]) {
    last = kept;
    if (kept == def) {
      listed = true;
      continue;
    }
    if (!(getEntryOp(kept) == op))
      continue;

    if (dominates(kept, def) || (canHoist(op) && tryHoist(kept, op))) {
      progress = true;
      keepVisitedUsers(def);
      return m_builder.rewriteDef(def, kept);
    }
  }

  if (!listed) {
    if (last) {
      m_nextEqual[last] = def;
    } else {
      bucket = { .hash = hash, .first = def };
      if (4u * ++m_usedBuckets > (3u << m_bucketBits))
        growBuckets();
    }
  }

  return m_builder.getNextDef(def);
}

bool CsePass::tryHoist(SsaDef kept, const Op& op) {
  SsaDef common = m_dominance->getClosestCommonDominator(
    m_dominance->getBlockForDef(kept), m_dominance->getBlockForDef(op.getDef()));
  if (!common)
    return false;

  // A loop whose body always reaches the common dominator runs the value on
  // every iteration; computing it once ahead of the loop is cheaper, when
  // its operands exist there.
  SsaDef target = common;
  for (SsaDef block = common; block; block = m_dominance->getImmediateDominator(block)) {
    const Op& label = m_builder.getOp(block);
    if (!isLoopHeader(label))
      continue;

    SsaDef merge = label.getOperandDef(0);
    if (!m_dominance->blockPostDominates(common, block) || m_dominance->blockPostDominates(common, merge))
      continue;

    SsaDef outside = m_dominance->getImmediateDominator(block);
    if (!outside)
      return false;
    for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
      if (!m_dominance->dominates(op.getOperandDef(i), block))
        return false;
    }
    target = outside;
    break;
  }

  // Only a block listed after one it dominates could get here; the kept op
  // would land behind the op it replaces.
  if (target == m_dominance->getBlockForDef(op.getDef()))
    return false;

  m_dominance->setBlockForDef(kept, target);
  m_order[kept] = Hoisted;
  m_builder.moveRangeBefore(m_dominance->getBlockTerminator(target), kept, kept);
  return true;
}

// Equal phis at the start of one block; the flag stays as the main step
// left it, as a phi merge alone gives the next round nothing new to find.
void CsePass::mergePhis() {
  for (SsaDef label : m_labels) {
    SsaDef first = m_builder.getNextDef(label);
    SsaDef phi = first;
    while (phi && m_builder.getOp(phi).getOpCode() == OpCode::Phi) {
      SsaDef equal;
      for (SsaDef other = first; other != phi; other = m_builder.getNextDef(other)) {
        if (m_builder.getOp(other) == m_builder.getOp(phi)) {
          equal = other;
          break;
        }
      }
      phi = equal ? m_builder.rewriteDef(phi, equal) : m_builder.getNextDef(phi);
    }
  }
}

}
