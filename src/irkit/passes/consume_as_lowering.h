#pragma once

#include <utility>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Folds and finally removes the reinterpreting ops: Cast (same bits, new
// type) and ConsumeAs (the value taken as another type under the 32-bit
// register model). Passes that retype values add ConsumeAs freely and leave
// the chains and constants to the resolve sweep; the lower sweep turns what
// is left into explicit conversions and casts that the SPIR-V lowering knows.
class ConsumeAsLowering {
public:
  // Whether the IR changed, and the def the walk goes on with (null: the end).
  using StepResult = std::pair<bool, SsaDef>;

  explicit ConsumeAsLowering(Builder& builder) : m_builder(builder) { }
  ~ConsumeAsLowering() = default;

  ConsumeAsLowering(const ConsumeAsLowering&) = delete;
  ConsumeAsLowering& operator=(const ConsumeAsLowering&) = delete;

  // Folds chains, equal types, constants and undefined values.
  static bool runResolvePass(Builder& builder);

  // Replaces every ConsumeAs by conversions and casts, then resolves once;
  // reports the progress of that final resolve sweep only.
  static bool runLowerPass(Builder& builder);

  // The resolve rules for one Cast or ConsumeAs; the arithmetic passes call
  // it on single ops.
  StepResult lowerOp(SsaDef def) { return resolveOp(def); }

  StepResult resolveOp(SsaDef def);
  StepResult lowerConsumeAs(SsaDef def);

private:
  Builder& m_builder;

  bool resolveAll();
  void lowerAll();

  StepResult replaceBy(SsaDef def, SsaDef value);
  StepResult rewriteInPlace(SsaDef def, OpCode opCode, BasicType type, SsaDef src);
  SsaDef lowerFromBool(SsaDef def, SsaDef src, BasicType dst);
  SsaDef lowerToBool(SsaDef def, SsaDef src, BasicType srcType);
  SsaDef lowerThroughRegister(SsaDef def, SsaDef src, BasicType srcType, BasicType dst);
};

// The constant that lowering a ConsumeAs of a non-constant would compute:
// a Cast for equal byte sizes, one value conversion between two floats or
// two integers, a zero test or a select for bool, and the full widen,
// reinterpret and narrow composition for the remaining pairs.
Op foldConsumeAsConstant(const Op& constant, BasicType target);

}
