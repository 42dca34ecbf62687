// Cost of legalize on scoped shaders of 1k and 10k ops, with the rounds
// each loop of the pipeline took, and of the two passes that compare pairs
// (compute barrier insertion, the overlapping descriptor declaration merge)
// with twice the input. Prints microseconds per op and how the time grows;
// run by hand, not a test:
//   tools/wine-test build/win64/tests/irkit/passes/irkit_legalize_benchmark.exe

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "irkit/ir_text.h"
#include "irkit/passes/descriptor_phi_pass.h"
#include "irkit/passes/legalize_entries.h"

namespace {

using irkit::ir::Builder;
using irkit::ir::LegalizationOptions;
using irkit::ir::LegalizationPasses;
using irkit::ir::SsaDef;

constexpr int Runs = 3;

struct Rounds {
  uint32_t resolve = 0;
  uint32_t optimization = 0;
  uint32_t parameter = 0;
};

// The library's passes, with the first pass of each loop counted.
LegalizationPasses makeCountingPasses(Rounds& rounds) {
  LegalizationPasses passes = LegalizationPasses::defaults();
  auto count = [](LegalizationPasses::Entry entry, uint32_t& counter) {
    return [entry, &counter](Builder& builder, const LegalizationOptions& options) {
      counter++;
      return entry(builder, options);
    };
  };
  passes.resolveConsumeAs = count(passes.resolveConsumeAs, rounds.resolve);
  passes.optimizeArithmetic = count(passes.optimizeArithmetic, rounds.optimization);
  passes.cleanupParameters = count(passes.cleanupParameters, rounds.parameter);
  return passes;
}

// Where one call spends its time: every entry of the table timed.
void printEntryTimes(const Builder& program, const LegalizationOptions& options) {
  const auto& Entries = irkit::test::LegalizationEntries;


  LegalizationPasses passes = LegalizationPasses::defaults();
  double totals[std::size(Entries)] = { };
  for (size_t i = 0; i < std::size(Entries); i++) {
    LegalizationPasses::Entry& entry = passes.*Entries[i].first;
    entry = [inner = entry, total = &totals[i]](Builder& builder, const LegalizationOptions& o) {
      auto start = std::chrono::steady_clock::now();
      bool result = inner(builder, o);
      *total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      return result;
    };
  }

  Builder copy = program;
  irkit::ir::legalize(copy, options, passes);
  for (size_t i = 0; i < std::size(Entries); i++) {
    if (totals[i] >= 1000.0)
      std::printf("  %-22s %10.1f us\n", Entries[i].second, totals[i]);
  }
}

template<typename Run>
double fastest(const Builder& program, const Run& run) {
  double best = 1e30;
  for (int i = 0; i < Runs; i++) {
    Builder copy = program;
    auto start = std::chrono::steady_clock::now();
    run(copy);
    best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// A pixel shader in scoped form: vector arithmetic from push data, a
// temporary updated in a branch every step, one product computed twice.
std::string makeScopedShader(uint32_t ops) {
  std::string text = R"(
    %ep = EntryPoint void %main 1
    %pa = DclPushData f32x4 %ep 0 1
    %pb = DclPushData f32x4 %ep 16 1
    %out = DclOutput f32x4 %ep 0 0
    %t = DclTmp f32x4 %ep
    %f0 = Constant f32 0.0
    %c0 = Constant u32 0
    %main = Function void
    %a = PushDataLoad f32x4 %pa null
    %b = PushDataLoad f32x4 %pb null
    %v0 = FAdd f32x4 %a %b
    TmpStore void %t %v0
  )";

  uint32_t step = 0;
  for (uint32_t emitted = 4; emitted < ops; step++) {
    std::string v = "%v" + std::to_string(step);
    std::string n = std::to_string(step + 1);
    text += "%d" + n + " = FMul f32x4 " + v + " %a\n";
    text += "%e" + n + " = FMul f32x4 " + v + " %a\n";
    text += "%v" + n + " = FMad f32x4 %d" + n + " %b %e" + n + "\n";
    text += "%x" + n + " = CompositeExtract f32 %v" + n + " %c0\n";
    text += "%q" + n + " = FLt bool %x" + n + " %f0\n";
    text += "%if" + n + " = ScopedIf void %end" + n + " %q" + n + "\n";
    text += "TmpStore void %t %v" + n + "\n";
    text += "%end" + n + " = ScopedEndIf void %if" + n + "\n";
    emitted += 8;
  }

  text += "%result = TmpLoad f32x4 %t\nOutputStore void %out null %result\nFunctionEnd void\n";
  return text;
}

// A compute shader in block form with pairs of shared-memory stores and
// loads, for barrier insertion alone.
std::string makeLdsShader(uint32_t pairs) {
  std::string text = R"(
    %ep = EntryPoint void %main 32
    SetCsWorkgroupSize void %ep 64 1 1
    %lds = DclLds u32[64] %ep
    %c0 = Constant u32 0
    %main = Function void
    %entry = Label void 0
  )";
  for (uint32_t i = 0; i < pairs; i++) {
    std::string n = std::to_string(i);
    text += "LdsStore void %lds %c0 %c0\n%l" + n + " = LdsLoad u32 %lds %c0\n";
  }
  return text + "Return void\nFunctionEnd void\n";
}

// A pixel shader with single-register SRVs, one load through each, and an
// array over all their registers, into which the merge folds them.
std::string makeSrvShader(uint32_t count) {
  std::string text = R"(
    %ep = EntryPoint void %main 4
    %main = Function void
    %entry = Label void 0
  )";
  std::string declarations = "%array = DclSrv f32 %ep 0 0 " + std::to_string(count) + " 5\n";
  for (uint32_t i = 0; i < count; i++) {
    std::string n = std::to_string(i);
    declarations += "%t" + n + " = DclSrv f32 %ep 0 " + n + " 1 5\n";
    text += "%d" + n + " = DescriptorLoad void %t" + n + " null\n";
  }
  return declarations + text + "Return void\nFunctionEnd void\n";
}

// Microseconds per op of one pass at the given input and at twice it.
template<typename MakeProgram, typename Run>
void reportDoubling(const char* name, uint32_t size, const MakeProgram& make, const Run& run) {
  double perOp[2] = { };
  for (uint32_t i = 0; i < 2; i++) {
    irkit::test::IrProgram parsed = irkit::test::parseIr(make(size << i));
    uint32_t ops = 0;
    for (SsaDef def = parsed.builder.getFirstDef(); def; def = parsed.builder.getNextDef(def))
      ops++;
    double us = fastest(parsed.builder, run);
    perOp[i] = us / ops;
    std::printf("%s %6u ops %12.1f us %8.3f us/op\n", name, ops, us, perOp[i]);
  }
  std::printf("%s, 2x the input: %.2fx the time per op\n", name, perOp[1] / perOp[0]);
}

}

int main() {
  LegalizationOptions options = LegalizationOptions::irShaderDefaults();
  options.sync.insertLdsBarriers = 1;

  double perOp[2] = { };
  const uint32_t sizes[2] = { 1000, 10000 };
  for (uint32_t i = 0; i < 2; i++) {
    irkit::test::IrProgram parsed = irkit::test::parseIr(makeScopedShader(sizes[i]));
    Rounds rounds;
    LegalizationPasses passes = makeCountingPasses(rounds);
    double us = fastest(parsed.builder, [&](Builder& builder) { irkit::ir::legalize(builder, options, passes); });
    perOp[i] = us / sizes[i];
    std::printf("legalize %6u ops %12.1f us %8.3f us/op  rounds per call: resolve %u, optimisation %u, parameter %u\n",
      sizes[i], us, perOp[i], rounds.resolve / Runs, rounds.optimization / Runs, rounds.parameter / Runs);
  }
  std::printf("legalize, 10x the ops: %.2fx the time\nentries of one 10k call taking 1 ms or more:\n",
    10.0 * perOp[1] / perOp[0]);
  printEntryTimes(irkit::test::parseIr(makeScopedShader(sizes[1])).builder, options);

  reportDoubling("barrier insertion", 500, makeLdsShader,
    [&](Builder& builder) { irkit::ir::SyncPass::runPass(builder, options.sync); });
  reportDoubling("declaration merge", 100, makeSrvShader,
    [&](Builder& builder) { irkit::ir::DescriptorPhiPass::runDeclarationMergePass(builder, options.descriptorPhi); });
  return 0;
}
