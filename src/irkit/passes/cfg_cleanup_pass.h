#pragma once

#include <utility>

#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Simplifies the block form of control flow: deletes functions and blocks
// that can no longer run, merges a block into a predecessor that falls
// straight into it, folds and threads conditional branches and drops
// redundant switch cases, keeping the construct information of headers
// consistent. One run is one forward walk; the pipeline repeats the pass
// while it reports progress.
class CfgCleanupPass {
public:
  // Whether a rule changed the IR, and the op the walk goes on with; a rule
  // that rewrote the op it was called for returns that same op.
  using StepResult = std::pair<bool, SsaDef>;

  explicit CfgCleanupPass(Builder& builder);
  ~CfgCleanupPass();

  CfgCleanupPass(const CfgCleanupPass&) = delete;
  CfgCleanupPass& operator=(const CfgCleanupPass&) = delete;

  static bool runPass(Builder& builder);

  bool run();

  // Functions (cfg_cleanup_pass.cpp).
  bool isFunctionUsed(SsaDef function) const;
  SsaDef removeFunctionCall(SsaDef call);
  SsaDef removeFunction(SsaDef function);
  StepResult handleFunction(SsaDef function);
  bool removeQueuedFunctions();

  // Block liveness and removal (cfg_cleanup_blocks.cpp).
  bool isMergeBlock(SsaDef block) const;
  bool isContinueBlock(SsaDef block) const;
  bool isBlockReachable(SsaDef block) const;
  bool isBlockNeeded(SsaDef block) const;
  bool hasPhiUse(SsaDef def) const;
  SsaDef removeTerminator(SsaDef terminator);
  void cutBackEdge(SsaDef block);
  void dequeueBlock(SsaDef block);
  SsaDef removeBlock(SsaDef block);
  bool removeQueuedBlocks();

  // The rules at a Label, a BranchConditional and a Switch
  // (cfg_cleanup_label.cpp, cfg_cleanup_branch.cpp, cfg_cleanup_switch.cpp).
  StepResult handleLabel(SsaDef label);
  StepResult handleBranchConditional(SsaDef branch);
  StepResult handleSwitch(SsaDef op);

  // The block of an op: the nearest Label before it, null when a Function
  // or a terminator comes first.
  SsaDef containingBlock(SsaDef def) const;

  // Tells the walk that the op it goes on with lies in block; a rule that
  // merged the walk's block into another one says so.
  void noteWalkBlock(SsaDef def, SsaDef block);

  // The Construct literal of a block's Label.
  Construct getConstruct(SsaDef block) const;

  // The target of a block that holds nothing but a Branch, else null.
  SsaDef getForwardingTarget(SsaDef block) const;

private:
  // An op and the block it lies in, as the walk learnt it.
  struct BlockOf {
    SsaDef def;
    SsaDef block;
    bool known = false;
  };

  Builder& m_builder;

  // The blocks of the op the walk is at and of the one it came from while
  // nothing changed since. Blocks grow long as merges join them, and looking
  // a block up by walking back to its Label at every branch made the pass
  // quadratic in a block's length.
  mutable BlockOf m_current;
  BlockOf m_previous;
  bool m_noted = false;
  util::small_vector<SsaDef, 16> m_functionQueue;
  util::small_vector<SsaDef, 256> m_blockQueue;

  StepResult foldConstantCondition(SsaDef branch, SsaDef block, SsaDef taken, SsaDef notTaken);
  StepResult mergeArmsIntoSelects(SsaDef branch, SsaDef block, SsaDef forwarding, SsaDef merge);
  StepResult threadSameCondition(SsaDef branch, SsaDef block, SsaDef merge);
  bool isOnlyBranchedToBy(SsaDef block, SsaDef branch) const;
  void advanceWalk(SsaDef def, const StepResult& step);
  void forgetWalkBlock(SsaDef block);
  void makePlainBlock(SsaDef block);
};

}
