#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_set>

#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// The arithmetic stage of legalisation: invariance propagation, early
// lowering, optimisation rounds of ordered rule groups and late lowering.
// Each of the four static entries builds one pass object on the builder,
// runs and destroys it; only the builder carries results between them.
// Lowerings replace what Vulkan lacks by generated helper functions, built
// once per pass object and key and placed before all other code.
class ArithmeticPass {
public:
  // Nine one-byte switches, 0 off, anything else on.
  struct Options {
    uint8_t dotProductHelpers = 0;
    uint8_t sinCosHelper = 0;
    uint8_t msadHelper = 0;
    uint8_t legacyFloatHelpers = 0;
    uint8_t reserved = 0;
    uint8_t f32toF16Helper = 0;
    uint8_t convertFtoIHelpers = 0;
    uint8_t gsVertexCountConstant = 0;
    uint8_t convertItoFHelpers = 0;
  };

  // What a rule group did and where the driver goes on (null: the end).
  struct OptimizeResult {
    bool progress = false;
    SsaDef next;
  };

  ArithmeticPass(Builder& builder, const Options& options);
  ~ArithmeticPass();

  ArithmeticPass(const ArithmeticPass&) = delete;
  ArithmeticPass& operator=(const ArithmeticPass&) = delete;

  static void runPropagateInvariancePass(Builder& builder);
  static void runEarlyLoweringPass(Builder& builder, const Options& options);
  static bool runOptimizationPass(Builder& builder, const Options& options);
  static void runLateLoweringPass(Builder& builder, const Options& options);

  void runEarlyLowering();
  void lowerLateAndCleanup();

  bool optimize();

  Builder& getBuilder() const { return m_builder; }

  // Whether the driver has passed the Label in the current round.
  bool isBlockVisited(SsaDef label) const { return m_visitedBlocks.count(label) != 0; }

  // Visits one optimisation round may make per op of the program before it
  // warns and ends the round: rule groups that kept handing each other the
  // same op would otherwise loop for ever.
  void setMaxVisitsPerOp(uint32_t count) { m_maxVisitsPerOp = count; }

  // Inspection helpers shared by the rule groups and lowerings.
  static bool isConstantInt(const Op& op, int32_t value);
  static bool isConstantFloat(const Op& op, double value);
  static bool isConstantOne(const Op& op);
  static bool hasZeroConstantArm(const Builder& builder, const Op& op);
  static std::optional<BuiltIn> getInputBuiltIn(const Builder& builder, const Op& op);
  static uint32_t uint64ToF32Bits(uint64_t value);
  static uint64_t uint64ToF64Bits(uint64_t value);

  // Constant readers and effective flags (constant_fold_rules.cpp).
  static uint64_t getConstantUint64(const Op& op, uint32_t index);
  static int64_t getConstantInt64(const Op& op, uint32_t index);
  static double getConstantDouble(const Op& op, uint32_t index);
  OpFlag getEffectiveFlags(const Op& op) const;
  bool allOperandsConstant(const Op& op) const;

  // Rule groups, in the driver's order.
  OptimizeResult applyConstantFoldRules(SsaDef def);
  OptimizeResult applyCanonicalOrderRules(SsaDef def);
  OptimizeResult applySimplifyRules(SsaDef def);
  OptimizeResult applyBuiltInCompareRules(SsaDef def);
  OptimizeResult applySelectPropagationRules(SsaDef def);
  OptimizeResult applySelectHoistRules(SsaDef def);
  OptimizeResult applySignCastRules(SsaDef def);
  OptimizeResult mergePackedF16Halves(SsaDef def);

  // Constant folding and operand order (constant_fold_rules.cpp,
  // canonical_order_rules.cpp).
  OptimizeResult foldSelect(SsaDef def);
  OptimizeResult foldComparison(SsaDef def);
  OptimizeResult foldBooleanOp(SsaDef def);
  OptimizeResult foldIntegerOp(SsaDef def);
  bool shouldSwapOperands(const Op& op) const;
  OptimizeResult canonicalizeComparison(SsaDef def);
  OptimizeResult canonicalizeCommutativeOp(SsaDef def);

  // Algebraic simplification and the routines it dispatches to
  // (algebraic_rules.cpp, select_rules.cpp, comparison_rules.cpp,
  // conversion_rules.cpp).
  OptimizeResult simplifyArithmetic(SsaDef def);
  OptimizeResult simplifySelect(SsaDef def);
  OptimizeResult simplifyComparison(SsaDef def);
  OptimizeResult simplifyBooleanOp(SsaDef def);
  OptimizeResult simplifyOrderedTest(SsaDef def);
  OptimizeResult simplifyConvertFtoF(SsaDef def);
  OptimizeResult simplifyConvertPackedF16toF32(SsaDef def);
  OptimizeResult simplifyCast(SsaDef def);
  OptimizeResult simplifyCompositeExtract(SsaDef def);

  // Select propagation (select_propagation_rules.cpp).
  OptimizeResult propagateSelectPhi(SsaDef def);
  OptimizeResult propagateSelectComparison(SsaDef def);
  OptimizeResult propagateSelectFAdd(SsaDef def);
  OptimizeResult propagateSelectFMul(SsaDef def);
  OptimizeResult propagateSelectFMinMax(SsaDef def);
  OptimizeResult propagateSelectFDot(SsaDef def);
  OptimizeResult propagateSelectInteger(SsaDef def);
  bool isSelectWithZeroArm(const Op& op) const;
  bool isSelectOfDistinctConstants(const Op& op) const;
  bool isConjunctionKnownFalse(SsaDef c1, SsaDef c2) const;

  // Shared-condition Select hoisting (select_hoist_rules.cpp).
  OptimizeResult hoistCommonSelect(SsaDef def);

  // Signedness casts (sign_cast_rules.cpp).
  static bool isSignednessChange(const Type& a, const Type& b);
  OptimizeResult foldSignCastComparison(SsaDef def);
  OptimizeResult hoistSignCastBinaryOp(SsaDef def, bool arithmetic);
  OptimizeResult hoistSignCastUnaryOp(SsaDef def);
  OptimizeResult hoistSignCastShift(SsaDef def);
  OptimizeResult foldSignCastBitCount(SsaDef def);

  // Invariance propagation (invariance_propagation.cpp).
  void propagateInvariance();
  void markInvariantFrom(SsaDef store);

  // Early lowering (early_lowering.cpp, udiv_helper.cpp, sincos_helper.cpp).
  void lowerEarly();
  void splitFMads();
  void fuseMulAdds();
  SsaDef splitFMad(SsaDef def);
  SsaDef fuseMulAdd(SsaDef def);
  SsaDef lowerInputLoad(SsaDef def);
  SsaDef lowerClamp(SsaDef def);
  SsaDef lowerUDivUMod(SsaDef def);
  SsaDef lowerSinCos(SsaDef def);
  SsaDef getUdivFunction(ScalarType type);
  SsaDef getSinCosFunction();

  // Late lowering (late_lowering.cpp, convert_helpers.cpp,
  // packed_half_helpers.cpp, msad_log2_helpers.cpp, legacy_float_helpers.cpp).
  void lowerLate();
  SsaDef lowerConvertFtoI(SsaDef def);
  SsaDef lowerConvertItoF(SsaDef def);
  SsaDef lowerConvertPackedF16toF32(SsaDef def);
  SsaDef lowerConvertF32toPackedF16(SsaDef def);
  SsaDef foldMinMaxToClamp(SsaDef def);
  SsaDef lowerUMSad(SsaDef def);
  SsaDef lowerLegacyFloatOp(SsaDef def);
  SsaDef lowerDotProduct(SsaDef def);
  SsaDef getF32toF16Function();
  SsaDef getLog2LegacyFunction(BasicType type);
  SsaDef getLegacyMulMadFunction(OpCode opCode, BasicType type);
  SsaDef getPowLegacyFunction(BasicType type);
  Op buildLegacyMul(const Type& type, SsaDef x, SsaDef y);
  Op buildLegacyMad(const Type& type, SsaDef x, SsaDef y, SsaDef z);

private:
  struct ConvertEntry {
    ScalarType destination;
    ScalarType source;
    SsaDef function;
  };

  struct DotProductEntry {
    OpCode opCode;
    BasicType input;
    ScalarType result;
    SsaDef function;
  };

  struct MulMadEntry {
    OpCode opCode;
    BasicType type;
    SsaDef function;
  };

  struct BasicTypeEntry {
    BasicType type;
    SsaDef function;
  };

  struct ScalarTypeEntry {
    ScalarType type;
    SsaDef function;
  };

  Builder& m_builder;
  Options m_options;
  uint8_t m_fpModeFlagsF16 = 0;
  uint8_t m_fpModeFlagsF32 = 0;
  uint8_t m_fpModeFlagsF64 = 0;

  util::small_vector<ConvertEntry, 8> m_convertFunctions;
  util::small_vector<DotProductEntry, 8> m_dotProductFunctions;
  util::small_vector<MulMadEntry, 8> m_mulMadLegacyFunctions;
  util::small_vector<BasicTypeEntry, 4> m_powLegacyFunctions;
  util::small_vector<BasicTypeEntry, 4> m_log2LegacyFunctions;
  util::small_vector<ScalarTypeEntry, 4> m_udivFunctions;

  SsaDef m_f32toF16Function;
  SsaDef m_msadFunction;
  SsaDef m_sinCosFunction;

  uint32_t m_gsInputVertexCount = 0;
  uint32_t m_maxVisitsPerOp = 64;
  std::unordered_set<SsaDef> m_visitedBlocks;

  struct HelperParam {
    Type type;
    const char* name;
  };

  // Helper-function frame: the parameters' DclParams, then their names,
  // the Function op before the first code op, its name, the cursor on it,
  // the entry Label and one ParamLoad per parameter (into loads). Returns
  // the function; the caller adds the body and ends it.
  SsaDef beginHelperFunction(const Type& returnType, std::initializer_list<HelperParam> params,
    const std::string& name, util::small_vector<SsaDef, 4>& loads);
  void endHelperFunction(const Type& returnType, SsaDef value);

  // Replaces the op by a call of function on its first operandCount
  // operands: in place for a scalar op (or, with a result component, by
  // that component of the call), and for a vector op by one call per
  // component joined by one CompositeConstruct. Returns the next op.
  SsaDef rewriteAsCall(SsaDef def, SsaDef function, const Type& callType, uint32_t operandCount,
    std::optional<uint32_t> resultComponent, OpFlag callFlags);

  SsaDef findConvertFunction(ScalarType destination, ScalarType source) const;

  OptimizeResult noProgress(SsaDef def) const;
  OptimizeResult replaceByConstant(SsaDef def, Op constant);
};

}
