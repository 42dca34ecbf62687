// Cost of legalize on scoped shaders of 1k and 10k ops, with the rounds
// each loop of the pipeline took, and of compute barrier insertion with
// twice the shared-memory accesses. Prints microseconds per op and how the
// time grows; run by hand, not a test:
//   tools/wine-test build/win64/tests/irkit/passes/irkit_legalize_benchmark.exe

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "irkit/ir_text.h"
#include "irkit/passes/legalize_entries.h"

namespace {

using irkit::ir::Builder;
using irkit::ir::LegalizationOptions;
using irkit::ir::LegalizationPasses;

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

  double barrierUs[2] = { };
  const uint32_t pairs[2] = { 100, 200 };
  for (uint32_t i = 0; i < 2; i++) {
    irkit::test::IrProgram parsed = irkit::test::parseIr(makeLdsShader(pairs[i]));
    barrierUs[i] = fastest(parsed.builder, [&](Builder& builder) { irkit::ir::SyncPass::runPass(builder, options.sync); });
    std::printf("barrier insertion %4u accesses %12.1f us\n", 2 * pairs[i], barrierUs[i]);
  }
  std::printf("barrier insertion, 2x the accesses: %.2fx the time\n", barrierUs[1] / barrierUs[0]);
  return 0;
}
