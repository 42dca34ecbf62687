#pragma once

#include <cstdint>

#include "irkit/ir/builder.h"

namespace irkit::ir {

// Replaces the minimum-precision types (mini16, minu16, minf16, minf10) by
// 16-bit types where the options allow them and by 32-bit types otherwise,
// in every Type of the program, and converts the literals of their
// constants.
class MinPrecisionPass {
public:
  struct Options {
    // minf16 and minf10 become f16 instead of f32.
    bool enableFloat16 = false;
    // mini16 and minu16 become i16 and u16 instead of i32 and u32.
    bool enableInt16 = false;
  };

  MinPrecisionPass(Builder& builder, const Options& options) : m_builder(builder), m_options(options) { }
  ~MinPrecisionPass() = default;

  MinPrecisionPass(const MinPrecisionPass&) = delete;
  MinPrecisionPass& operator=(const MinPrecisionPass&) = delete;

  static void runPass(Builder& builder, const Options& options);

  void run();

  // Each returns the def the walk goes on with (null: the end).
  SsaDef rewriteConstant(Builder& builder, SsaDef def);
  SsaDef rewriteUndef(Builder& builder, SsaDef def);
  SsaDef retypeOp(Builder& builder, SsaDef def);

  Type mapType(const Type& type) const;
  BasicType mapBasicType(BasicType type) const;
  ScalarType mapScalarType(ScalarType type) const;
  uint64_t convertLiteral(uint64_t literal, ScalarType oldType) const;

private:
  Builder& m_builder;
  Options m_options;

  void removeIdentityConversions();
};

}
