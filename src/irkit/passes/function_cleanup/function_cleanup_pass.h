#pragma once

#include <map>

#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// The function-level passes: temporaries shared between functions become
// parameters and returned members, so that SSA construction never has to
// follow a value across a call; later, parameters nobody reads and return
// values nobody uses are dropped.
class FunctionCleanupPass {
public:
  // One shared temporary of the function being converted: the type the
  // value crosses the call boundary in, the program's DclTmp and the
  // function's private copy.
  struct SharedTemporary {
    BasicType type;
    SsaDef sharedTmp;
    SsaDef localTmp;
  };

  using SharedTemporaryList = util::small_vector<SharedTemporary, 64>;
  using DefMultimap = std::multimap<SsaDef, SsaDef>;

  explicit FunctionCleanupPass(Builder& builder);
  ~FunctionCleanupPass();

  FunctionCleanupPass(const FunctionCleanupPass&) = delete;
  FunctionCleanupPass& operator=(const FunctionCleanupPass&) = delete;

  // False, with the program unchanged and an error logged, when the call
  // graph has a cycle, a call names no function, or a function returning
  // an array needs a shared temporary.
  static bool runTypeResolvePass(Builder& builder);

  // True when a function lost a parameter or its return value.
  static bool runParameterPass(Builder& builder);

  bool convertSharedTemporaries();

  void collectCallGraph();
  void pruneSharedTemporaries();
  bool propagateSharedTemporaries();
  bool computeSharedTemporaries();
  void computeCallDepths();

  bool isEntryPointFunction(SsaDef def) const;
  static bool insertUniquePair(DefMultimap& map, SsaDef key, SsaDef value);

  void convertFunction(SsaDef function);
  void redirectTemporaryAccesses(SsaDef function, SharedTemporaryList& records);
  BasicType mergeAccessType(BasicType candidate, const Op& op) const;
  void resolveSharedTemporaryTypes(SharedTemporaryList& records) const;
  void rewriteCallSites(SsaDef function, const SharedTemporaryList& records);
  void rewriteCallee(SsaDef function, const SharedTemporaryList& records);
  SsaDef getFirstBodyOp(SsaDef def) const;

  bool removeUnusedParameters();
  void removeReturnValues(SsaDef function);

private:
  Builder& m_builder;
  std::map<SsaDef, SsaDef> m_tmpOwners;
  std::map<SsaDef, uint32_t> m_callDepths;
  DefMultimap m_functionTemporaries;
  DefMultimap m_callEdges;

  // The first call of each edge, and the first call that names no
  // function or stands outside any; kept to name them in errors.
  std::map<std::pair<SsaDef, SsaDef>, SsaDef> m_edgeCalls;
  SsaDef m_malformedCall;

  bool checkCallGraph() const;
  bool findCycleFrom(SsaDef function, std::map<SsaDef, uint8_t>& state) const;
  bool checkReturnTypes() const;
};

// The widened return type of a converted function: its own return type
// followed by one member per shared temporary.
Type widenReturnType(const Type& returnType, const FunctionCleanupPass::SharedTemporaryList& records);

// The Type of a record's crossing type; void stays the empty Type.
Type recordType(const FunctionCleanupPass::SharedTemporary& record);

}
