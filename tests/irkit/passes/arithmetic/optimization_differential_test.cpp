// Random small programs run through optimisation rounds until nothing
// changes; every round must leave valid IR, the rounds must settle, and the
// interpreter must give the same results before and after.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <iostream>
#include <sstream>

#include "irkit/ir/validator.h"
#include "irkit/passes/arithmetic/arithmetic_test.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace irkit::test {

namespace {

// The constants sit at edges where rewrite rules tend to apply: 0, 1, all ones, the top bit, the
// smallest signed value and both float zeros. A constant added here is used only once constantsOf
// lists it as well.
constexpr const char* RandomDeclarations = R"(
  %uin = DclInput u32x4 %ep 0 0 1
  %fin = DclInput f32x4 %ep 1 0 0
  %uout = DclOutput u32x4 %ep 0 0
  %fout = DclOutput f32x4 %ep 1 0
  %bout = DclOutput u32x4 %ep 2 0
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %c3 = Constant u32 3
  %ku16 = Constant u32 16
  %kumax = Constant u32 4294967295
  %kutop = Constant u32 2147483648
  %ku255 = Constant u32 255
  %ki0 = Constant i32 0
  %ki1 = Constant i32 1
  %kim1 = Constant i32 -1
  %kim2 = Constant i32 -2
  %ki7 = Constant i32 7
  %kimin = Constant i32 -2147483648
  %kf0 = Constant f32 0.0
  %kfn0 = Constant f32 -0.0
  %kf1 = Constant f32 1.0
  %kfm1 = Constant f32 -1.0
  %kf2 = Constant f32 2.0
  %kfh = Constant f32 0.5
  %kfm3 = Constant f32 -3.0
  %kt = Constant bool 1
  %kfalse = Constant bool 0
  %kv12 = Constant u32x2 1 2
  %kvf = Constant f32x2 1.0 -1.0
  %kvz = Constant f32x2 0.0 -0.0
)";

// A value of the generated program: its name and, for floats, a bound on
// its magnitude as a power of ten, which keeps products finite.
struct Value {
  // Without the leading percent sign, which is added when the name is written into the text.
  std::string name;
  // An exponent, not the bound itself: 3.0 stands for values up to 1000. Non-float values leave it
  // at 0.
  double magnitude = 0.0;
};

// Writes one random program in IR text: an entry block, an if/else with
// its own values and a merge block with phis, then outputs.
class ProgramGenerator {
public:
  // The seed decides the whole program, so a failing seed can be run again. The standard fixes the
  // engine's sequence but not that of the distributions, so another standard library may produce a
  // different program for the same seed.
  explicit ProgramGenerator(uint64_t seed) : m_random(seed) { }

  // Call this once per generator, because the text, the value lists and the flags pile up in the
  // members and are not cleared.
  IrProgram generate() {
    // These names are registered by hand because the text below defines them directly instead of
    // through emit; the two must agree.
    addValue("u32", "x");
    addValue("u32", "y");
    addValue("u32", "z");
    // The bound 3.0 means magnitudes up to 1000 and has to match floatLimit in runShard. Larger
    // inputs would make the tracked bounds wrong.
    addValue("f32", "a", 3.0);
    addValue("f32", "b", 3.0);
    addValue("f32", "c", 3.0);
    m_code << "%u = InputLoad u32x4 %uin null\n%x = CompositeExtract u32 %u %c0\n"
              "%y = CompositeExtract u32 %u %c1\n%z = CompositeExtract u32 %u %c2\n"
              "%f = InputLoad f32x4 %fin null\n%a = CompositeExtract f32 %f %c0\n"
              "%b = CompositeExtract f32 %f %c1\n%c = CompositeExtract f32 %f %c2\n";
    // Gives the i32 list its first values, and the loop after it does the same for bool, so that
    // later picks are not limited to constants. condition() relies on these first two bools being
    // at the front of their list.
    emit("i32", "Cast %x");
    emit("i32", "Cast %y");
    for (uint32_t i = 0; i < 2; i++)
      emitRandom("bool");
    emitOps(pick(4, 10));

    bool branch = chance(0.6);
    if (branch) {
      Value condition = operand("bool");
      m_code << "Branch void %header\n%header = Label void %merge 1\n";
      m_code << "BranchConditional void %" << condition.name << " %then %else\n";
      // Values of the entry block can be used everywhere after it, but those of one arm only
      // inside that arm. The lists are therefore put back before the else arm and again at the
      // merge, or a later op could use a value that does not dominate it.
      std::map<std::string, std::vector<Value>> saved = m_values;
      m_code << "%then = Label void 0\n";
      emitOps(pick(2, 6));
      std::map<std::string, std::vector<Value>> thenValues = m_values;
      m_code << "Branch void %merge\n%else = Label void 0\n";
      m_values = saved;
      emitOps(pick(2, 6));
      std::map<std::string, std::vector<Value>> elseValues = m_values;
      m_code << "Branch void %merge\n%merge = Label void 0\n";
      m_values = saved;
      // Phis must come before other ops in their block, so they are emitted ahead of the next
      // emitOps call. They are the only way for arm values to reach the merge block.
      for (const char* type : { "u32", "i32", "f32", "u32", "f32" }) {
        Value t = phiInput(thenValues, type);
        Value e = phiInput(elseValues, type);
        // Each value is paired with the label of the arm it comes from. Either one may arrive at
        // run time, so the result takes the larger of the two bounds.
        emit(type, "Phi %then %" + t.name + " %else %" + e.name,
          std::max(t.magnitude, e.magnitude));
      }
    }
    emitOps(pick(4, 10));
    emitOutputs();
    IrProgram program = parseShaderBlock(RandomDeclarations, m_code.str());
    // The generated text carries no flags, so they are set on the parsed ops, found again through
    // the names recorded while generating.
    for (const auto& [name, flags] : m_flags) {
      ir::Op op = program.builder.getOp(program[name]);
      op.setFlags(flags);
      program.builder.rewriteOp(program[name], std::move(op));
    }
    return program;
  }

private:
  std::mt19937_64 m_random;
  std::stringstream m_code;
  // Values usable at the current point of the program, listed by type with the oldest first.
  // operand() and phiInput() take from the end, condition() from the front.
  std::map<std::string, std::vector<Value>> m_values;
  // Holds only ops that got at least one flag; generate() applies the entries after parsing.
  std::vector<std::pair<std::string, ir::OpFlag>> m_flags;
  // Never goes back, not even when the value lists are restored between the arms, so names stay
  // unique across the whole program.
  uint32_t m_next = 0;

  // Both ends are included, so an array of eight entries is indexed with pick(0, 7).
  uint32_t pick(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(m_random); }
  bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

  // The list must not be empty, because its size minus one would wrap around. The result refers
  // into the list and lives only as long as the list does.
  template<typename T>
  const T& choose(const std::vector<T>& list) { return list[pick(0, uint32_t(list.size()) - 1)]; }

  void addValue(const std::string& type, const std::string& name, double magnitude = 0.0) {
    m_values[type].push_back(Value { name, magnitude });
  }

  // Bounds are exponents here too: 2 and -3 have 0.5, since 10^0.5 is about 3.16, and values up to
  // 1 in magnitude have 0.
  static std::vector<Value> constantsOf(const std::string& type) {
    if (type == "u32")
      return { { "c0" }, { "c1" }, { "c2" }, { "c3" }, { "ku16" }, { "kumax" }, { "kutop" }, { "ku255" } };
    if (type == "i32")
      return { { "ki0" }, { "ki1" }, { "kim1" }, { "kim2" }, { "ki7" }, { "kimin" } };
    if (type == "f32") {
      return { { "kf0", 0.0 }, { "kfn0", 0.0 }, { "kf1", 0.0 }, { "kfm1", 0.0 }, { "kf2", 0.5 }, { "kfh", 0.0 },
               { "kfm3", 0.5 } };
    }
    if (type == "bool")
      return { { "kt" }, { "kfalse" } };
    if (type == "u32x2")
      return { { "kv12" } };
    // Reached for every type not tested above, which among the types used here is just f32x2.
    return { { "kvf", 0.0 }, { "kvz", 0.0 } };
  }

  // Returns a copy, as the list is a temporary that is gone once this statement ends.
  Value constant(const std::string& type) { return choose(constantsOf(type)); }

  // Falls back to a constant when the type has no value yet, so it returns something usable for
  // each type at any point.
  Value operand(const std::string& type) {
    const std::vector<Value>& values = m_values[type];
    if (values.empty() || chance(0.25))
      return constant(type);
    // Recent values first, so that expressions nest.
    uint32_t count = uint32_t(values.size());
    // Counts back from the newest value. One time in four it may reach the whole list, otherwise
    // only the last four: with ten values that is index 6 to 9.
    uint32_t back = std::min(count - 1, pick(0, 3) == 0 ? pick(0, count - 1) : pick(0, std::min(count - 1, 3u)));
    return values[count - 1 - back];
  }

  // Takes the arm's newest value of the type. If the arm added none, this is one from the entry
  // block, which is valid on both paths.
  Value phiInput(std::map<std::string, std::vector<Value>>& values, const std::string& type) {
    if (values[type].empty() || chance(0.4))
      return constant(type);
    return values[type].back();
  }

  // A condition shared often: Selects on one condition are what the
  // hoisting rules look for.
  Value condition() {
    // Picks one of the two oldest bools, which come from the entry block. As they stay at the
    // front of the list, unrelated Selects often end up with the same condition.
    const std::vector<Value>& bools = m_values["bool"];
    if (!bools.empty() && chance(0.6))
      return bools[std::min<size_t>(bools.size() - 1, pick(0, 1))];
    return operand("bool");
  }

  // The type is inserted after the opcode: type u32 with text "Cast %v3" becomes "%v7 = Cast u32
  // %v3". The text must contain a space, since the split depends on it. The new value is
  // registered only after its operands were chosen, so an op cannot refer to itself.
  std::string emit(const std::string& type, const std::string& text, double magnitude = 0.0) {
    std::string name = "v" + std::to_string(m_next++);
    m_code << "%" << name << " = " << text.substr(0, text.find(' ')) << " " << type << text.substr(text.find(' '))
           << "\n";
    addValue(type, name, magnitude);
    return name;
  }

  // Float ops may claim no NaN, no infinity or no signed zero: inputs are
  // finite and bounded, nothing divides, and zeros compare equal.
  void flagFloatOp(const std::string& name) {
    // Each flag is drawn separately, so an op can carry several at once. About 45 percent of the
    // calls draw none and record nothing.
    ir::OpFlag flags = ir::OpFlag(0);
    if (chance(0.3))
      flags |= ir::OpFlag::NoSz;
    if (chance(0.2))
      flags |= ir::OpFlag::NoNan;
    if (chance(0.2))
      flags |= ir::OpFlag::NoInf;
    if (flags != ir::OpFlag(0))
      m_flags.emplace_back(name, flags);
  }

  // Leaves out the type, which emit() puts in after the opcode.
  static std::string binary(const char* opCode, const Value& l, const Value& r) {
    return std::string(opCode) + " %" + l.name + " %" + r.name;
  }

  void emitOps(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      // u32 and f32 are listed twice and so come up twice as often as the other types.
      static const char* types[] = { "u32", "u32", "i32", "f32", "f32", "bool", "u32x2", "f32x2" };
      emitRandom(types[pick(0, 7)]);
    }
  }

  void emitRandom(const std::string& type) {
    if (type == "u32")
      emitU32();
    else if (type == "i32")
      emitI32();
    else if (type == "f32")
      emitF32();
    else if (type == "bool")
      emitBool();
    else if (type == "u32x2")
      emitU32x2();
    else
      emitF32x2();
  }

  // op(Select(c, ...), Select(c, ...)): two Selects on one condition
  // feeding one op, what the hoisting rule looks for.
  void emitOpOfSelects(const std::string& type, const char* opCode) {
    // Drawn once and used by both Selects; a second call could return a different condition and
    // the pattern would be lost.
    Value c = condition();
    Value first { emit(type, "Select %" + c.name + " %" + operand(type).name + " %" + operand(type).name) };
    Value second { emit(type, "Select %" + c.name + " %" + operand(type).name + " %" + operand(type).name) };
    emit(type, binary(opCode, first, second));
  }

  void emitU32() {
    static const char* binaries[] = { "IAdd", "ISub", "IMul", "IAnd", "IOr", "IXor", "UMin", "UMax" };
    // One u32 op in ten becomes the two-Select pattern, because independent picks would rarely
    // produce it.
    if (chance(0.1))
      return emitOpOfSelects("u32", binaries[pick(0, 7)]);
    switch (pick(0, 6)) {
      case 0: case 1: emit("u32", binary(binaries[pick(0, 7)], operand("u32"), operand("u32"))); break;
      case 2: emit("u32", std::string(pick(0, 1) ? "INot" : "INeg") + " %" + operand("u32").name); break;
      // Shift amounts are always constants, and the list includes 255 and 4294967295, which are
      // larger than the width of the type.
      case 3: emit("u32", binary(pick(0, 1) ? "IShl" : "UShr", operand("u32"), constant("u32"))); break;
      case 4: emit("u32", "Select %" + condition().name + " %" + operand("u32").name + " %" + operand("u32").name); break;
      case 5: emit("u32", "Cast %" + operand("i32").name); break;
      // Relies on %c0 and %c1 being the index constants 0 and 1, the only components of a two-part
      // vector.
      default: emit("u32", "CompositeExtract %" + operand("u32x2").name + " %c" + std::to_string(pick(0, 1))); break;
    }
  }

  void emitI32() {
    static const char* binaries[] = { "IAdd", "ISub", "IMul", "SMin", "SMax", "IAnd", "IXor" };
    switch (pick(0, 4)) {
      case 0: case 1: emit("i32", binary(binaries[pick(0, 6)], operand("i32"), operand("i32"))); break;
      case 2: emit("i32", std::string(pick(0, 1) ? "INeg" : "IAbs") + " %" + operand("i32").name); break;
      case 3: emit("i32", "Select %" + condition().name + " %" + operand("i32").name + " %" + operand("i32").name); break;
      default: emit("i32", "Cast %" + operand("u32").name); break;
    }
  }

  void emitF32() {
    // Both operands are drawn before the case is chosen, so the random sequence advances equally
    // even for cases that use only one of them.
    Value l = operand("f32");
    Value r = operand("f32");
    std::string name;
    switch (pick(0, 6)) {
      // A sum is at most twice the larger operand, and log10(2) is about 0.301, so adding 0.4
      // leaves some room for rounding.
      case 0: name = emit("f32", binary(pick(0, 1) ? "FAdd" : "FSub", l, r), std::max(l.magnitude, r.magnitude) + 0.4); break;
      case 1:
        // Exponents add up in a product. Once they pass 24 the right side becomes a constant of at
        // most 0.5, so the bound then grows by no more than 0.6, whereas f32 overflows only near
        // 38.5.
        if (l.magnitude + r.magnitude > 24.0)
          r = constant("f32");
        name = emit("f32", binary("FMul", l, r), l.magnitude + r.magnitude + 0.1);
        break;
      case 2: name = emit("f32", std::string(pick(0, 1) ? "FNeg" : "FAbs") + " %" + l.name, l.magnitude); break;
      case 3: name = emit("f32", binary(pick(0, 1) ? "FMin" : "FMax", l, r), std::max(l.magnitude, r.magnitude)); break;
      case 4: {
        // max(x, -x) and friends.
        std::string negated = emit("f32", "FNeg %" + l.name, l.magnitude);
        // The negated operand is wrapped without a bound of its own. That does no harm because the
        // result's bound is passed explicitly.
        name = emit("f32", binary(pick(0, 1) ? "FMin" : "FMax", l, Value { negated }), l.magnitude);
        break;
      }
      case 5:
        name = emit("f32", "Select %" + condition().name + " %" + l.name + " %" + r.name, std::max(l.magnitude, r.magnitude));
        break;
      default:
        name = emit("f32", "CompositeExtract %" + operand("f32x2").name + " %c" + std::to_string(pick(0, 1)), 12.0);
        break;
    }
    flagFloatOp(name);
  }

  void emitBool() {
    static const char* unsignedTests[] = { "IEq", "INe", "ULt", "ULe", "UGt", "UGe" };
    static const char* signedTests[] = { "IEq", "INe", "SLt", "SLe", "SGt", "SGe" };
    static const char* floatTests[] = { "FEq", "FNe", "FLt", "FLe", "FGt", "FGe" };
    static const char* logic[] = { "BAnd", "BOr", "BEq", "BNe" };
    switch (pick(0, 5)) {
      case 0: emit("bool", binary(unsignedTests[pick(0, 5)], operand("u32"), operand("u32"))); break;
      case 1: emit("bool", binary(signedTests[pick(0, 5)], operand("i32"), operand("i32"))); break;
      // Float comparisons can carry the flags too, although their result is a bool.
      case 2: flagFloatOp(emit("bool", binary(floatTests[pick(0, 5)], operand("f32"), operand("f32")))); break;
      case 3: emit("bool", binary(logic[pick(0, 3)], operand("bool"), operand("bool"))); break;
      case 4: emit("bool", "BNot %" + operand("bool").name); break;
      default: emit("bool", "Select %" + condition().name + " %" + operand("bool").name + " %" + operand("bool").name); break;
    }
  }

  void emitU32x2() {
    switch (pick(0, 2)) {
      case 0: emit("u32x2", binary("CompositeConstruct", operand("u32"), operand("u32"))); break;
      case 1: emit("u32x2", binary(pick(0, 1) ? "IAdd" : "IXor", operand("u32x2"), operand("u32x2"))); break;
      // The only u32x2 constant is (1, 2), so this masks each component down to a single bit.
      default: emit("u32x2", binary("IAnd", operand("u32x2"), constant("u32x2"))); break;
    }
  }

  void emitF32x2() {
    Value l = operand("f32");
    Value r = operand("f32");
    switch (pick(0, 2)) {
      case 0: emit("f32x2", binary("CompositeConstruct", l, r), std::max(l.magnitude, r.magnitude)); break;
      case 1: flagFloatOp(emit("f32x2", binary("FAdd", operand("f32x2"), operand("f32x2")), 12.0)); break;
      // Multiplies by constants only. Their components are 1, -1, 0 and -0, so a product is never
      // larger than the vector it started from.
      default: flagFloatOp(emit("f32x2", binary("FMul", operand("f32x2"), constant("f32x2")), 12.0)); break;
    }
  }

  // The last values of each kind, integers and bools widened to u32.
  void emitOutputs() {
    // Only values that reach an output can show a difference. operand() prefers recent values, so
    // the stores tend to keep the last and deepest expressions in use.
    std::array<std::string, 4> u, f, b;
    for (uint32_t i = 0; i < 4; i++) {
      u[i] = operand("u32").name;
      f[i] = operand("f32").name;
    }
    // Signed values are cast to u32 and bools turned into 1 or 0 by a Select, so that all four fit
    // into one u32x4 output.
    b[0] = emit("u32", "Cast %" + operand("i32").name);
    b[1] = emit("u32", "Cast %" + operand("i32").name);
    for (uint32_t i = 2; i < 4; i++)
      b[i] = emit("u32", "Select %" + operand("bool").name + " %c1 %c0");
    auto store = [&](const char* type, const char* output, const std::array<std::string, 4>& parts) {
      std::string value = emit(type, "CompositeConstruct %" + parts[0] + " %" + parts[1] + " %" + parts[2] + " %" + parts[3]);
      m_code << "OutputStore void %" << output << " null %" << value << "\n";
    };
    store("u32x4", "uout", u);
    store("f32x4", "fout", f);
    store("u32x4", "bout", b);
  }
};

// The suite is split into shards, one test program each, so that each
// stays well inside its time limit under sanitizers and under Wine.
constexpr uint32_t ProgramsPerShard = 250;
// Upper limit for both optimisation loops, so two rules that undo each other end in a failed test
// rather than an endless loop.
constexpr uint32_t RoundCap = 64;
// Lowering to SPIR-V and validating it is done for every 20th seed only.
constexpr uint32_t SpirvSampleEvery = 20;

// How often each rule group fired: one round run like the pass's own
// driver, with the groups' results counted. It cannot mark blocks as
// passed, so Casts of Phis are not hoisted in these counting rounds.
using GroupCounts = std::array<uint64_t, 8>;

bool countedRound(ir::Builder& builder, GroupCounts& counts) {
  using Group = ir::ArithmeticPass::OptimizeResult (ir::ArithmeticPass::*)(ir::SsaDef);
  // The order matters: for each op the first group that makes progress wins and the later ones are
  // not tried. The report numbers the groups from 1 in this order, and the array must have as many
  // entries as GroupCounts.
  static constexpr Group groups[] = {
    &ir::ArithmeticPass::applyConstantFoldRules, &ir::ArithmeticPass::applyCanonicalOrderRules,
    &ir::ArithmeticPass::applySimplifyRules, &ir::ArithmeticPass::applyBuiltInCompareRules,
    &ir::ArithmeticPass::applySelectPropagationRules, &ir::ArithmeticPass::applySelectHoistRules,
    &ir::ArithmeticPass::applySignCastRules, &ir::ArithmeticPass::mergePackedF16Halves,
  };
  ir::ArithmeticPass pass(builder, allArithmeticHelpers());
  bool progress = false;
  ir::SsaDef def = builder.getCodeStart();
  while (def) {
    ir::ArithmeticPass::OptimizeResult result;
    uint32_t index = 0;
    // The index still goes up after the group that made progress, so that group is index - 1. If
    // the third group fires, the loop ends with index 3 and counts[2] is raised.
    for (; index < 8 && !result.progress; index++)
      result = (pass.*groups[index])(def);
    if (result.progress)
      counts[index - 1]++;
    progress = progress || result.progress;
    // After a change the walk continues where the rule says, as the current op may have been
    // replaced or removed. Without a change it simply moves to the next op.
    def = result.progress ? result.next : builder.getNextDef(def);
  }
  return progress;
}

class RandomPrograms : public testing::Test {
protected:
  // ASSERT leaves this function at the first bad program, so the counts and the report at the end
  // are reached only when all seeds of the shard passed those checks.
  void runShard(uint32_t shard) {
    GroupCounts counts { };
    uint32_t spirvChecked = 0;
    // Seeds start at 1 and shards do not overlap: shard 0 runs 1 to 250, shard 1 runs 251 to 500.
    for (uint32_t seed = shard * ProgramsPerShard + 1; seed <= (shard + 1) * ProgramsPerShard; seed++) {
      IrProgram program = ProgramGenerator(seed).generate();
      // Checked before any pass runs, so that invalid IR from the generator is not mistaken for an
      // error of the optimisation.
      ASSERT_EQ(std::vector<std::string> { }, ir::Validator(program.builder).collectErrors())
        << "seed " << seed << "\n" << printIr(program.builder);
      // Taken before the first round, because the pass changes the program in place. The copy
      // serves the comparison, the failure messages and the counting run.
      IrProgram reference = program;

      uint32_t rounds = 0;
      // Only rounds that changed something are counted; the call that finds nothing left to do
      // ends the loop. Validating after each round names the first one that broke the IR.
      while (rounds < RoundCap && ir::ArithmeticPass::runOptimizationPass(program.builder, allArithmeticHelpers())) {
        rounds++;
        ASSERT_EQ(std::vector<std::string> { }, ir::Validator(program.builder).collectErrors())
          << "seed " << seed << " round " << rounds << "\n" << printIr(reference.builder) << "\n"
          << printIr(program.builder);
      }
      // Reaching the cap counts as a failure, so a program has to settle within 63 changing
      // rounds.
      ASSERT_LT(rounds, RoundCap) << "seed " << seed << " does not settle\n" << printIr(reference.builder) << "\n"
                                  << printIr(program.builder);

      // The float limit of 1000 matches the bound of 3.0 given to the inputs in the generator.
      // Float rewrites may shift rounding slightly, hence a tolerance of 4 ulp instead of exact
      // equality.
      interp::DifferentialOptions options;
      options.environments = 100;
      options.seed = seed;
      options.tolerance = interp::Tolerance::ulp(4);
      options.floatLimit = 1000.0;
      // An empty string means that no difference was found; otherwise the text describes it.
      ASSERT_EQ("", interp::compareOnRandomEnvironments(reference.builder, program.builder, options))
        << "seed " << seed << "\n" << printIr(reference.builder) << "\n" << printIr(program.builder);

      // Counting runs on its own copy, and its result is not compared: these rounds only tell
      // which groups fired. The counts add up over the whole shard.
      IrProgram counted = reference;
      for (uint32_t round = 0; round < RoundCap && countedRound(counted.builder, counts); round++) { }

      if (seed % SpirvSampleEvery == 0) {
        Lowering spirv = lowerProgram(program.builder);
        ASSERT_TRUE(spirv.succeeded) << "seed " << seed << "\n" << printIr(program.builder);
        EXPECT_TRUE(passesSpirvVal(spirv.words)) << "seed " << seed << "\n" << printIr(program.builder);
        spirvChecked++;
      }
    }
    uint32_t first = shard * ProgramsPerShard + 1;
    uint32_t last = (shard + 1) * ProgramsPerShard;
    // Number of multiples of 20 among the seeds: shard 0 has 12 - 0 = 12 and shard 1 has 25 - 12 =
    // 13. It makes sure that the sampled SPIR-V checks really ran.
    EXPECT_EQ(last / SpirvSampleEvery - (first - 1) / SpirvSampleEvery, spirvChecked);
    std::stringstream report;
    for (uint32_t i = 0; i < counts.size(); i++)
      report << " group" << i + 1 << "=" << counts[i];
    // Printed on success too, so that a shift in how often the groups fire can be seen in the test
    // log.
    std::cout << "rule groups fired:" << report.str() << std::endl;
    // The simplification, Select propagation, hoisting and sign-cast
    // groups all find work in these programs.
    for (uint32_t group : { 2u, 4u, 5u, 6u })
      EXPECT_LT(0u, counts[group]) << "group " << group + 1;
  }
};

TEST_F(RandomPrograms, KeepTheirResultsThroughOptimizationRounds) {
  // The shard number is a macro fixed at compile time, so a single build of the test runs one
  // block of seeds.
  runShard(RANDOM_PROGRAM_SHARD);
}

}

}
