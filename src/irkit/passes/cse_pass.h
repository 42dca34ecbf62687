#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "irkit/ir/builder.h"
#include "irkit/ir/dominance.h"
#include "irkit/ir/ssa_def_table.h"

namespace irkit::ir {

// Common-subexpression elimination: an op equal to an earlier one that
// dominates it is replaced by that one. Cheap movable ops in sibling control
// flow are merged by moving the earlier one into the closest common
// dominator (and out of a loop that always runs it); equal phis of one block
// are merged as well. What the merges leave unused is left for
// RemoveUnusedPass.
class CsePass {
public:
  struct Options {
    // DescriptorLoad ops may move to a common dominator like the movable
    // ops; when clear they merge only where one dominates the other.
    uint8_t allowDescriptorLoad = 0;
  };

  enum class OpClass : uint8_t {
    Neither,
    Candidate,
    Barrier,
  };

  CsePass(Builder& builder, const Options& options);
  ~CsePass();

  CsePass(const CsePass&) = delete;
  CsePass& operator=(const CsePass&) = delete;

  // True when the main step replaced at least one op; phi merges alone
  // report no progress.
  static bool runPass(Builder& builder, const Options& options);

  bool run();

  // The op's hash, equality (Op::operator==) and classifyOp/canHoist decide
  // together what merges: change them together.
  static uint32_t hashOp(const Op& op);
  OpClass classifyOp(const Op& op) const;
  bool canHoist(const Op& op) const;

private:
  // One chain of table entries of equal hash: the hash and the first entry.
  // Entries are the defs of the ops they stand for; m_nextEqual links each
  // to the next one of its chain, in insertion order, so the merge chosen
  // never depends on how the table is laid out.
  struct Bucket {
    uint32_t hash = 0;
    SsaDef first;
  };

  Builder& m_builder;
  Options m_options;
  std::unique_ptr<DominanceGraph> m_dominance;

  std::unordered_set<SsaDef> m_pureFunctions;
  bool m_functionIsPure = false;
  SsaDef m_function;

  // The op table, open-addressed and at most three quarters full. It holds
  // defs rather than copies of ops: a copy per candidate made the table as
  // large as the program, which cost more than the walk itself on large
  // shaders.
  //
  // Buckets lie in pages of at most 16 KiB: under Wine a single array of
  // them, grown to hundreds of KiB on large shaders, was handed back to
  // the system at every growth and every run and touched afresh.
  static constexpr uint32_t BucketPageBits = 11;

  std::vector<std::unique_ptr<Bucket[]>> m_bucketPages;
  uint32_t m_bucketBits = 0;
  uint32_t m_usedBuckets = 0;
  SsaDefTable<SsaDef> m_nextEqual;

  // An entry is compared as it was when it went into the table. Only a
  // merge can change a visited op, by renaming an operand of a user that
  // came first in the walk (a phi user of a loop); such users keep their
  // earlier op here.
  std::unordered_map<SsaDef, Op> m_entryOps;

  // Walk position of every visited op, for dominance within one block.
  SsaDefTable<uint32_t> m_order;
  uint32_t m_position = 0;

  std::vector<SsaDef> m_labels;

  bool dominates(SsaDef a, SsaDef b) const;
  const Op& getEntryOp(SsaDef entry) const;
  Bucket& getBucket(uint32_t index) {
    return m_bucketPages[index >> BucketPageBits][index & ((1u << BucketPageBits) - 1u)];
  }
  Bucket& findBucket(uint32_t hash);
  void allocateBuckets(uint32_t bits);
  void growBuckets();
  void keepVisitedUsers(SsaDef def);
  SsaDef processCandidate(const Op& op, bool& progress);
  bool tryHoist(SsaDef kept, const Op& op);
  void mergePhis();
};

}
