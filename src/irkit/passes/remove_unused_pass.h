#pragma once

#include "irkit/ir/builder.h"
#include "irkit/ir/ssa_def_table.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Deletes every op whose value only debug ops read and whose execution has
// no effect beyond that value, together with those debug ops. One run
// reaches the fixed point: ops that only fed removed ops go in the same run.
// Other passes leave what their rewrites orphaned for this one to sweep.
class RemoveUnusedPass {
public:
  explicit RemoveUnusedPass(Builder& builder);
  ~RemoveUnusedPass();

  RemoveUnusedPass(const RemoveUnusedPass&) = delete;
  RemoveUnusedPass& operator=(const RemoveUnusedPass&) = delete;

  static void runPass(Builder& builder);

  void run();

  // Drops the SetFpMode declarations of float widths no op uses; the
  // float-mode cleanup runs on this object (fp_mode_cleanup_pass.cpp).
  void removeUnusedFpModes();

  // True unless the op is a value computation, a load, a query or a
  // declaration of something read; calls are decided by their callee.
  bool hasSideEffects(const Op& op) const;

  // True when only Semantic, DebugName and DebugMemberName ops use the op
  // and it has no side effects.
  bool canRemoveOp(const Op& op) const;

  // Removes the def after the debug ops that name or annotate it.
  void removeWithDebugUses(SsaDef def);

private:
  struct FunctionInfo {
    SsaDef function;
    bool hasSideEffects = false;
  };

  // Users other than debug ops of a def whose operands the removal loop has
  // asked about; lastRemoval keeps an op that names the def twice from
  // counting as two readers gone.
  struct ReaderCount {
    uint32_t readers = 0;
    uint32_t lastRemoval = 0;
    bool known = false;
  };

  Builder& m_builder;
  util::small_vector<FunctionInfo, 64> m_functions;
  SsaDefTable<ReaderCount> m_readers;

  bool isRemovableCandidate(SsaDef def);
};

}
