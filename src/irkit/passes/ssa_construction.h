#pragma once

#include <unordered_map>
#include <vector>

#include "irkit/ir/builder.h"
#include "irkit/ir/ssa_def_table.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// Per-def state of the loop-exit phis: the innermost loop holding the def's
// op, that loop's merge block and the exit phi made for the def there.
struct SsaExitPhiState {
  SsaDef header;
  SsaDef merge;
  SsaDef phi;
};

// Turns the temporaries (DclTmp, TmpStore, TmpLoad) of a program into SSA
// values and phis in one walk over the block form; also removes phis that
// stand for a single value, and routes values leaving a structured loop
// through phis at its merge block.
class SsaConstruction {
public:
  explicit SsaConstruction(Builder& builder);
  ~SsaConstruction();

  SsaConstruction(const SsaConstruction&) = delete;
  SsaConstruction& operator=(const SsaConstruction&) = delete;

  // Resolves every temporary, removes their declarations and then the
  // trivial phis; true when a phi was replaced.
  static bool runPass(Builder& builder);

  // Only the removal of trivial phis; true when a phi was replaced.
  static bool runTrivialPhiPass(Builder& builder);

  // Routes every use of a loop's value after the loop through a phi at
  // the loop's merge block (ssa_loop_exit_phis.cpp).
  static void runLoopExitPhiPass(Builder& builder);

  bool run();
  void resolveTemporaries();
  void removeTemporaryDeclarations();
  bool removeTrivialPhis();
  void insertLoopExitPhis();

  SsaDef readVariable(SsaDef block, SsaDef temporary);
  SsaDef getSinglePredecessor(SsaDef block);
  SsaDef findTerminatorBlock(SsaDef terminator);
  SsaDef insertPhi(SsaDef block, SsaDef temporary);
  void addPhiOperands(SsaDef block, SsaDef phi);

  // The single value a phi stands for (an Undef when it has none but
  // itself), or null when it merges different values.
  SsaDef getTrivialPhiValue(SsaDef phi);

  SsaDef insertExitPhi(SsaDef value, SsaDef merge);

private:
  struct BlockVariable {
    SsaDef block;
    SsaDef temporary;
    bool operator==(const BlockVariable&) const = default;
  };

  struct BlockVariableHash {
    size_t operator()(const BlockVariable& key) const;
  };

  Builder& m_builder;
  SsaDef m_currentBlock;

  // For a terminator the block it ends; for a phi made here its temporary.
  SsaDefTable<SsaDef> m_defInfo;
  std::unordered_map<BlockVariable, SsaDef, BlockVariableHash> m_definitions;
  std::vector<std::pair<SsaDef, SsaDef>> m_pendingPhis;

  SsaDef handleTmpStore(SsaDef def);
  SsaDef handleTmpLoad(SsaDef def);
  void writeVariable(SsaDef block, SsaDef temporary, SsaDef value);
};

}
