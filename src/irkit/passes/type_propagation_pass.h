#pragma once

#include <vector>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Gives every Phi and Select still of the unknown type a concrete type: from
// the values that feed it, else from the ConsumeAs ops that read it, else
// u32. Each retyped op gets a typed twin whose old users read it through a
// ConsumeAs; the resolve sweep of the cast lowering folds those at the end.
class TypePropagationPass {
public:
  explicit TypePropagationPass(Builder& builder) : m_builder(builder) { }
  ~TypePropagationPass() = default;

  TypePropagationPass(const TypePropagationPass&) = delete;
  TypePropagationPass& operator=(const TypePropagationPass&) = delete;

  static void runPass(Builder& builder);

  void run();
  bool resolveOp(SsaDef def);
  BasicType getCandidateType(SsaDef def) const;

  // Replaces the op by a twin of type a with converted inputs; the old users
  // read the twin as the old type. Returns the twin.
  SsaDef retypeOp(SsaDef def, BasicType a);

  // The value as type b: itself, a new Undef or Constant, or a ConsumeAs
  // right after its definition (an equal one there is reused).
  SsaDef convertValue(SsaDef value, BasicType b);

private:
  Builder& m_builder;
  std::vector<SsaDef> m_worklist;
};

}
