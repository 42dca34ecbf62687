/*
 * Checks DerivativePass by parsing small textual shaders, running the pass on them and examining
 * the IR that results. The shaders share one template that puts the code under test in %then, a
 * block that the pixels of a quad may enter separately, so a derivative there is folded,
 * recomputed at the end of %entry or left alone. Structural tests compare op order, operands and
 * printed text. The value test keeps a copy of the builder from before the pass and runs both
 * through the interpreter with an invented derivative function. Some results are also lowered to
 * SPIR-V and validated.
 */
#include <gtest/gtest.h>

#include "irkit/interp/differential.h"
#include "irkit/passes/cfg_pass_test.h"
#include "irkit/passes/derivative_pass.h"
#include "irkit/passes/shader_run_util.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::countOps;
using irkit::test::listOpsBefore;
using irkit::test::substitute;
namespace interp = irkit::test::interp;

namespace derivative_pass_test {

// The tests lean on these defaults: derivative chains are hoisted, while a sample whose coordinate
// is computed inside the branch stays implicit. A test that needs another setting copies them and
// changes one field.
constexpr DerivativePass::Options HostOptions = { };

// A shader of stage STAGE whose entry block %entry loads %a and %b from
// per-pixel inputs, runs ENTRY and branches on %a < 0 into %then, which holds THEN and
// stores OUT, and which joins %entry in %merge; FUNCTIONS follow %main.
constexpr const char* Shader = R"(
  %ep = EntryPoint void %main STAGE
  %ain = DclInput f32 %ep 0 0
  %bin = DclInput f32 %ep 1 0
  %uvin = DclInput f32x2 %ep 2 0
  %tex = DclSrv f32 %ep 0 0 1 5
  %smp = DclSampler void %ep 0 0 1
  %rw = DclUav u32 %ep 0 0 1 0 0
  %out = DclOutput f32x4 %ep 0 0
  %zero = Constant f32 0.0
  %finite = Constant f32x2 1.5 -2.0
  %inf = Constant f32x2 1.5 0x7f800000
  %bias = Constant f32 1.0
  %u0 = Constant u32 0
  %main = Function void
  %entry = Label void %merge 1
  %a = InputLoad f32 %ain null
  %b = InputLoad f32 %bin null
  %uv = InputLoad f32x2 %uvin null
  %t = DescriptorLoad void %tex null
  %s = DescriptorLoad void %smp null
  ENTRY
  %cond = FLt bool %a %zero
  BranchConditional void %cond %then %merge
  %then = Label void 0
  THEN
  %o = CompositeConstruct f32x4 OUT OUT OUT OUT
  OutputStore void %out null %o
  Branch void %merge
  %merge = Label void 0
  Return void
  FunctionEnd void
  FUNCTIONS
)";

// The value named by out fills all four components of the output vector, so it has to be an f32.
// Stage 1 is the pixel stage; the test for other stages passes 0.
std::string shader(const std::string& then, const std::string& out, const std::string& functions = "",
    uint32_t stage = 1, const std::string& entry = "") {
  return substitute(Shader, { { "STAGE", std::to_string(stage) }, { "THEN", then }, { "OUT", out },
    { "FUNCTIONS", functions }, { "ENTRY", entry } });
}

// The end of %entry: the ops before its branch.
std::vector<OpCode> entryTail(const IrProgram& program, uint32_t count) {
  // The branch is found through %then because the label of %then directly follows the terminator
  // of %entry. The branch itself is not part of the returned list.
  return listOpsBefore(program.builder, program.builder.getPrevDef(program["then"]), count);
}

// A derivative is a fixed function of the value differentiated.
interp::ExternalOpHook makeDerivativeHook() {
  // The two axes use different functions, so a swapped DerivX and DerivY shows up in the output: a
  // value of 2 gives 7 for X and 8 for Y. Returning nullopt declines every other op.
  return [] (const Op& op, std::span<const interp::Value> operands) -> std::optional<interp::Value> {
    if (op.getOpCode() != OpCode::DerivX && op.getOpCode() != OpCode::DerivY)
      return std::nullopt;
    std::vector<uint64_t> bits;
    // Vectors are differentiated per component, and the bits are read as F32, so the operand has
    // to be an f32 or a vector of them. The mode operand plays no part in the result.
    for (const interp::Scalar& scalar : operands[0].scalars) {
      double x = interp::readFloat(ScalarType::F32, scalar.bits);
      bits.push_back(interp::writeFloat(ScalarType::F32, op.getOpCode() == OpCode::DerivX ? 3.0 * x + 1.0 : 5.0 * x - 2.0));
    }
    return interp::Value::fromBits(op.getType(), bits);
  };
}

interp::RunResult runDerivatives(const Builder& builder, float a, float b) {
  interp::Environment environment;
  environment.inputs[interp::IoSlot::user(0)] = interp::Value::fromBits(Type(ScalarType::F32),
    { interp::writeFloat(ScalarType::F32, a) });
  environment.inputs[interp::IoSlot::user(1)] = interp::Value::fromBits(Type(ScalarType::F32),
    { interp::writeFloat(ScalarType::F32, b) });
  // The coordinate holds the two scalars in swapped order, so with a = -2 and b = 3 it is (3, -2)
  // and a mix-up of its components changes the result.
  environment.inputs[interp::IoSlot::user(2)] = interp::Value::fromBits(Type(BasicType(ScalarType::F32, 2)),
    { interp::writeFloat(ScalarType::F32, b), interp::writeFloat(ScalarType::F32, a) });
  environment.hook = makeDerivativeHook();
  return interp::run(builder, environment);
}

// The label of the block that holds the def.
SsaDef blockOf(const Builder& builder, SsaDef def) {
  // Walks backwards from the def, so a label passed in is returned as its own block. A null def,
  // or one with no label before it, gives a null def.
  for (SsaDef at = def; at; at = builder.getPrevDef(at)) {
    if (builder.getOp(at).getOpCode() == OpCode::Label)
      return at;
  }
  return SsaDef();
}

// Returns the first match in definition order and does not check that it is the only one; tests
// that care count the ops separately. Without a match the caller gets a reference to an empty
// static op, which stays valid but has none of the expected operands.
const Op& findOnly(const Builder& builder, OpCode opCode) {
  static const Op none;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    if (builder.getOp(def).getOpCode() == opCode)
      return builder.getOp(def);
  }
  return none;
}

// The derivative of a constant would be folded in a pixel shader, so the stage is the one thing
// that keeps this program unchanged.
TEST(IrkitDerivativePass, OtherStagesAreLeftAlone) {
  IrProgram program = irkit::test::parseResolved(shader("%d = DerivY f32 %zero 0", "%d", "", 0));
  std::string before = irkit::test::printIr(program.builder);
  EXPECT_FALSE(DerivativePass::runPass(program.builder, HostOptions));
  EXPECT_EQ(before, irkit::test::printIr(program.builder));
}

// A finite constant has the same value in all pixels of a quad, so its derivative is zero. With an
// infinite component the difference would be infinity minus infinity, which is NaN, so %n has to
// survive although its other component is finite.
TEST(IrkitDerivativePass, FiniteConstantsFoldToZero) {
  IrProgram program = irkit::test::parseResolved(shader(R"(
  %d = DerivY f32x2 %finite 0
  %n = DerivY f32x2 %inf 0
  %e = CompositeExtract f32 %d %u0
  %f = CompositeExtract f32 %n %u0
  %g = FAdd f32 %e %f
)", "%g"));
  EXPECT_TRUE(DerivativePass::runPass(program.builder, HostOptions));
  EXPECT_EQ(1u, countOps(program.builder, OpCode::DerivY));

  // The def of %d is gone by now, so the constant is reached through its user %e.
  const Op& folded = program.builder.getOperandOp(program.builder.getOp(program["e"]), 0);
  EXPECT_EQ(OpCode::Constant, folded.getOpCode());
  EXPECT_EQ(Type(BasicType(ScalarType::F32, 2)), folded.getType());
  // The OR is zero only if both components have all bits clear, which also rules out a negative
  // zero.
  EXPECT_EQ(0u, folded.getOperand(0).getValue() | folded.getOperand(1).getValue());
  EXPECT_EQ(OpCode::DerivY, program.builder.getOperandOp(program.builder.getOp(program["f"]), 0).getOpCode());
}

TEST(IrkitDerivativePass, DerivativeChainIsRecomputedInTheUniformDominator) {
  for (uint8_t chains : { 1, 0 }) {
    IrProgram program = irkit::test::parseResolved(shader(R"(
  %m = FMul f32 %a %b
  %d = DerivX f32 %m 0
  %g = FAdd f32 %m %d
)", "%g"));
    // The copy keeps the IR from before the pass for the comparison in the disabled case.
    Builder reference = program.builder;
    DerivativePass::Options options = HostOptions;
    options.hoistDerivativeChains = chains;

    ASSERT_EQ(bool(chains), DerivativePass::runPass(program.builder, options));
    if (!chains) {
      EXPECT_EQ(irkit::test::printIr(reference), irkit::test::printIr(program.builder));
      continue;
    }

    // FMul is copied behind the existing FLt and ahead of the branch, because both the branch
    // condition and the operands of the copy are available there and all pixels of the quad pass
    // through.
    EXPECT_EQ((std::vector<OpCode> { OpCode::FLt, OpCode::FMul, OpCode::DerivX }), entryTail(program, 3));
    // The first step back from %then reaches the branch, the second the last op before it, which
    // is the hoisted derivative.
    SsaDef hoisted = program.builder.getPrevDef(program.builder.getPrevDef(program["then"]));
    const Op& copy = program.builder.getOp(program.builder.getOp(hoisted).getOperandDef(0));
    EXPECT_EQ(program["a"], copy.getOperandDef(0));
    EXPECT_EQ(hoisted, program.builder.getOp(program["g"]).getOperandDef(1));
    // The original product stays in %then because %g also reads it directly; only the derivative
    // is redirected to the hoisted one. That is why there are two FMul ops but a single DerivX.
    EXPECT_EQ(OpCode::FMul, program.builder.getOp(program["m"]).getOpCode());
    EXPECT_EQ(1u, countOps(program.builder, OpCode::DerivX));
    EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder));
  }
}

// The rewritten sample of the only ImageSample, with its gradients.
struct Gradients {
  // These point at ops held by the builder, so they are read before RemoveUnusedPass changes the
  // program.
  const Op* sample = nullptr;
  const Op* x = nullptr;
  const Op* y = nullptr;
};

// Operands 8 and 9 of ImageSample are the X and Y gradients. Slot 3 holds the coordinate, slot 6
// the bias and slot 10 the depth reference.
Gradients findGradients(const Builder& builder) {
  Gradients result;
  result.sample = &findOnly(builder, OpCode::ImageSample);
  result.x = &builder.getOperandOp(*result.sample, 8);
  result.y = &builder.getOperandOp(*result.sample, 9);
  return result;
}

TEST(IrkitDerivativePass, SampleGetsExplicitCoarseGradients) {
  // sampleChains goes into hoistSampleChains, scaled says that a bias has to end up in the
  // gradients, operands is the operand count expected after the pass, and entry is extra code for
  // %entry.
  struct SampleCase {
    const char* name;
    std::string then;
    uint8_t sampleChains;
    bool scaled;
    uint32_t operands = 11;
    std::string entry = "";
  };
  // A coordinate that is a plain input load needs no sample chains, while the product in the
  // second case does. SixOperands stops after slot 5, so it grows to 10 operands, just enough to
  // reach the Y gradient in slot 9, and gets no depth reference slot.
  const SampleCase cases[] = {
    { "InputCoordinate", R"(
  %c = InputLoad f32x2 %uvin null
  %v = ImageSample f32x4 %t %s null %c null null null null null null null
)", 0, false },
    { "ComputedCoordinateWithChains", R"(
  %c = FMul f32x2 %uv %uv
  %v = ImageSample f32x4 %t %s null %c null null null null null null null
)", 1, false },
    { "Bias", R"(
  %c = InputLoad f32x2 %uvin null
  %v = ImageSample f32x4 %t %s null %c null null %bias null null null null
)", 0, true },
    { "SixOperands", R"(
  %c = InputLoad f32x2 %uvin null
  %v = ImageSample f32x4 %t %s null %c null null
)", 0, false, 10 },
    // The folded derivative's def goes to a new extract, while the
    // dominance snapshot still places it in the entry block.
    { "AfterAFoldInTheDominator", R"(
  %c = InputLoad f32x2 %uvin null
  %v = ImageSample f32x4 %t %s null %c null null null null null null null
)", 0, false, 11, "%folded = DerivX f32 %zero 0\n  %keep = FAdd f32 %folded %a\n" },
  };

  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    IrProgram program = irkit::test::parseResolved(shader(c.then + "  %r = CompositeExtract f32 %v %u0\n", "%r", "", 1,
      c.entry));
    DerivativePass::Options options = HostOptions;
    options.hoistSampleChains = c.sampleChains;
    ASSERT_TRUE(DerivativePass::runPass(program.builder, options));

    Gradients g = findGradients(program.builder);
    // Padded up to the gradients; a depth reference slot stays.
    ASSERT_EQ(c.operands, g.sample->getOperandCount());
    // Explicit gradients cannot be combined with a bias, so the slot is null in each case; where a
    // bias was given, its effect moves into the gradients.
    EXPECT_FALSE(g.sample->getOperandDef(6));
    ASSERT_EQ(OpCode::CompositeConstruct, g.x->getOpCode());
    ASSERT_EQ(OpCode::CompositeConstruct, g.y->getOpCode());
    EXPECT_EQ(Type(BasicType(ScalarType::F32, 2)), g.x->getType());

    // Holds the FExp2 found first, so that the remaining three gradient components can be required
    // to use the same one.
    SsaDef scale;
    for (uint32_t k = 0; k < 2; k++) {
      for (const Op* gradient : { g.x, g.y }) {
        const Op* derivative = &program.builder.getOperandOp(*gradient, k);
        if (c.scaled) {
          // A bias adds to the level of detail, which is the log2 of the footprint, so the
          // gradients are multiplied by exp2 of it. The bias of 1.0 here doubles them and selects
          // one level further down.
          ASSERT_EQ(OpCode::FMul, derivative->getOpCode());
          const Op& exp2 = program.builder.getOperandOp(*derivative, 1);
          EXPECT_EQ(OpCode::FExp2, exp2.getOpCode());
          EXPECT_TRUE(!scale || scale == exp2.getDef());
          scale = exp2.getDef();
          derivative = &program.builder.getOperandOp(*derivative, 0);
        }
        // The loop visits both gradients, and the pointer comparison tells which axis is expected.
        EXPECT_EQ(gradient == g.x ? OpCode::DerivX : OpCode::DerivY, derivative->getOpCode());
        EXPECT_EQ(uint64_t(DerivativeMode::Coarse), derivative->getOperand(1).getValue());
        // Recomputed at the end of the entry block.
        const Op& component = program.builder.getOperandOp(*derivative, 0);
        // Each component of the coordinate is extracted and differentiated on its own, and the two
        // scalar results are joined again by the CompositeConstruct. The extract index must match
        // the position in the gradient, or u and v would trade places.
        EXPECT_EQ(OpCode::CompositeExtract, component.getOpCode());
        EXPECT_EQ(k, program.builder.getOperandOp(component, 1).getOperand(0).getValue());
        EXPECT_EQ(program["entry"], blockOf(program.builder, derivative->getDef()));
      }
    }
    EXPECT_EQ(c.scaled ? 1u : 0u, countOps(program.builder, OpCode::FExp2));

    // The ops that the rewrite leaves without a user go first, so block form and SPIR-V are
    // checked on the program as it would be used.
    RemoveUnusedPass::runPass(program.builder);
    EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder))
      << irkit::test::printIr(program.builder);
    irkit::test::Lowering lowering = irkit::test::lowerProgram(program.builder);
    ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors);
    EXPECT_TRUE(irkit::test::passesSpirvVal(lowering.words)) << irkit::test::printIr(program.builder);
  }
}

// The product is computed in %then and hoistSampleChains is off by default, so the sample keeps
// its implicit derivatives and the program must print the same as before.
TEST(IrkitDerivativePass, ComputedCoordinateStaysWithoutSampleChains) {
  IrProgram program = irkit::test::parseResolved(shader(R"(
  %c = FMul f32x2 %uv %uv
  %v = ImageSample f32x4 %t %s null %c null null null null null null null
  %r = CompositeExtract f32 %v %u0
)", "%r"));
  std::string before = irkit::test::printIr(program.builder);
  EXPECT_FALSE(DerivativePass::runPass(program.builder, HostOptions));
  EXPECT_EQ(before, irkit::test::printIr(program.builder));
}

// A constant coordinate does not vary across the quad. The bias can be dropped altogether, since
// zero gradients scaled by any finite factor are still zero, and so no FExp2 appears.
TEST(IrkitDerivativePass, QuadUniformCoordinateGetsZeroGradients) {
  IrProgram program = irkit::test::parseResolved(shader(R"(
  %v = ImageSample f32x4 %t %s null %finite null null %bias null null null null
  %r = CompositeExtract f32 %v %u0
)", "%r"));
  EXPECT_TRUE(DerivativePass::runPass(program.builder, HostOptions));

  Gradients g = findGradients(program.builder);
  EXPECT_EQ(OpCode::Constant, g.x->getOpCode());
  EXPECT_EQ(g.x->getDef(), g.y->getDef());
  EXPECT_EQ(Type(BasicType(ScalarType::F32, 2)), g.x->getType());
  EXPECT_FALSE(g.sample->getOperandDef(6));
  EXPECT_EQ(0u, countOps(program.builder, OpCode::DerivX) + countOps(program.builder, OpCode::FExp2));
  // Nothing was added to %entry: it still ends with the sampler load and the comparison from the
  // template.
  EXPECT_EQ((std::vector<OpCode> { OpCode::DescriptorLoad, OpCode::FLt }), entryTail(program, 2));
}

// %leaf stores (or only reads), %middle calls it, %outer calls %middle.
std::string callChain(const std::string& leafBody) {
  // Each function returns an f32, so the result of %outer can be differentiated. With an empty
  // body %leaf just returns %bias.
  return substitute(R"(
  %leaf = Function f32
  %leaf_block = Label void 0
  LEAF
  Return f32 %bias
  FunctionEnd void
  %middle = Function f32
  %middle_block = Label void 0
  %mc = FunctionCall f32 %leaf
  Return f32 %mc
  FunctionEnd void
  %outer = Function f32
  %outer_block = Label void 0
  %oc = FunctionCall f32 %middle
  Return f32 %oc
  FunctionEnd void
)", { { "LEAF", leafBody } });
}

// The store sits two calls below the function that the shader calls, so a check of %outer's own
// body would not find it.
TEST(IrkitDerivativePass, CallsWithSideEffectsDeeperDownStay) {
  for (bool stores : { true, false }) {
    SCOPED_TRACE(stores);
    std::string leaf = stores ? "%dw = DescriptorLoad void %rw null\n  BufferStore void %dw %u0 %u0\n" : "";
    IrProgram program = irkit::test::parseResolved(shader(R"(
  %call = FunctionCall f32 %outer
  %d = DerivX f32 %call 0
)", "%d", callChain(leaf)));

    {
      // The scope ends the analyses before the pass changes the program they were built from.
      DominanceGraph dominance(program.builder);
      DivergenceAnalysis divergence(program.builder, dominance);
      EXPECT_EQ(stores, divergence.hasSideEffects(program["outer"]));
      EXPECT_EQ(stores, divergence.hasSideEffects(program["leaf"]));
    }

    // Hoisting the derivative means running the call in %entry. With a store inside, pixels that
    // never enter %then would write too, so the chain has to stay; without one the call may run
    // for all pixels.
    EXPECT_EQ(!stores, DerivativePass::runPass(program.builder, HostOptions));
    const Op& derivative = findOnly(program.builder, OpCode::DerivX);
    EXPECT_EQ(stores ? program["then"] : program["entry"], blockOf(program.builder, derivative.getDef()));
  }
}

TEST(IrkitDerivativePass, HoistedDerivativesKeepTheirValues) {
  // The programs cover a value shared by the derivative and later code, both axes with different
  // modes over an input load, a derivative of a derivative, and two derivatives whose chains
  // overlap in %m. With a = -2 and b = 3 the first gives m = -6, d = -17 and g = -23.
  const char* programs[] = {
    R"(
  %m = FMul f32 %a %b
  %d = DerivX f32 %m 0
  %g = FAdd f32 %m %d
)", R"(
  %c = InputLoad f32 %bin null
  %m = FMul f32 %c %a
  %n = FAdd f32 %m %b
  %dx = DerivX f32 %n 0
  %dy = DerivY f32 %n 1
  %g = FSub f32 %dx %dy
)", R"(
  %v = FMul f32x2 %uv %uv
  %e = CompositeExtract f32 %v %u0
  %dy = DerivY f32 %e 0
  %dx = DerivX f32 %dy 0
  %g = FAdd f32 %dx %e
)", R"(
  %m = FMul f32 %a %a
  %dx = DerivX f32 %m 0
  %n = FMul f32 %m %b
  %dy = DerivY f32 %n 0
  %g = FMad f32 %dx %dy %n
)",
  };

  for (const char* then : programs) {
    IrProgram program = irkit::test::parseResolved(shader(then, "%g"));
    Builder reference = program.builder;
    ASSERT_TRUE(DerivativePass::runPass(program.builder, HostOptions)) << then;
    RemoveUnusedPass::runPass(program.builder);
    EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectBlockFormErrors(program.builder))
      << irkit::test::printIr(program.builder);
    // The invented derivative of a constant is not zero, so a fold would change the output. The
    // counts show that the derivatives were moved and neither folded nor duplicated.
    EXPECT_EQ(countOps(reference, OpCode::DerivX) + countOps(reference, OpCode::DerivY),
      countOps(program.builder, OpCode::DerivX) + countOps(program.builder, OpCode::DerivY)) << "no derivative folds here";

    // The negative values of a enter %then and store an output; 0.75 skips it, which checks that
    // the code hoisted into %entry has no effect there.
    for (float a : { -2.0f, -0.5f, 0.75f }) {
      for (float b : { -1.25f, 3.0f }) {
        interp::RunResult expected = runDerivatives(reference, a, b);
        interp::RunResult actual = runDerivatives(program.builder, a, b);
        ASSERT_EQ(interp::Status::Ok, expected.status) << expected.message;
        // Hoisting repeats the same operations on the same operands, so the results have to agree
        // bit for bit.
        EXPECT_EQ("", interp::describeMismatch(reference, expected, actual, interp::Tolerance::exact()))
          << irkit::test::printIr(program.builder);
      }
    }

    irkit::test::Lowering lowering = irkit::test::lowerProgram(program.builder);
    ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors);
    EXPECT_TRUE(irkit::test::passesSpirvVal(lowering.words)) << irkit::test::printIr(program.builder);
  }
}

}
