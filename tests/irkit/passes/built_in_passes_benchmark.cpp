// Cost of the built-in pass sequence: the corpus, and straight-line shaders
// of 1k and 10k vector ops. Prints microseconds and heap allocations per op
// and how the time grows with ten times the ops; run by hand, not a test:
//   tools/wine-test build/win64/tests/irkit/passes/irkit_passes_benchmark.exe

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "irkit/allocation_counter.h"
#include "irkit/passes/built_in_passes.h"
#include "irkit/spirv/spirv_corpus.h"

namespace {

using irkit::ir::Builder;

constexpr int Runs = 5;

struct Measurement {
  double microseconds;
  uint32_t allocations;
};

// The fastest of several runs, each on a fresh copy of the program.
Measurement measure(const Builder& program) {
  Measurement best = { .microseconds = 1e30, .allocations = 0 };
  for (int run = 0; run < Runs; run++) {
    Builder copy = program;
    AllocationCount count;
    auto start = std::chrono::steady_clock::now();
    irkit::ir::runBuiltInPasses(copy);
    double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best.allocations = count.get();
    best.microseconds = std::min(best.microseconds, elapsed);
  }
  return best;
}

// A pixel shader computing a chain of f32x4 and u32x4 arithmetic from push
// data; every step also computes one product twice, which CSE merges.
std::string makeStraightLine(uint32_t ops) {
  std::string text = R"(
    %ep = EntryPoint void %main 1
    %pa = DclPushData f32x4 %ep 0 1
    %pb = DclPushData f32x4 %ep 16 1
    %pc = DclPushData u32x4 %ep 32 1
    %out = DclOutput f32x4 %ep 0 0
    %main = Function void
    %entry = Label void 0
    %a = PushDataLoad f32x4 %pa null
    %b = PushDataLoad f32x4 %pb null
    %c = PushDataLoad u32x4 %pc null
    %v0 = FAdd f32x4 %a %b
    %u0 = IAdd u32x4 %c %c
  )";

  uint32_t step = 0;
  for (uint32_t emitted = 2; emitted < ops; step++) {
    std::string v = "%v" + std::to_string(step);
    std::string u = "%u" + std::to_string(step);
    std::string n = std::to_string(step + 1);
    text += "%d" + n + " = FMul f32x4 " + v + " %a\n";
    text += "%e" + n + " = FMul f32x4 " + v + " %a\n";
    text += "%f" + n + " = FMad f32x4 %d" + n + " %b %e" + n + "\n";
    text += "%v" + n + " = FMax f32x4 %f" + n + " " + v + "\n";
    text += "%u" + n + " = IAdd u32x4 " + u + " %c\n";
    emitted += 5;
  }

  std::string last = std::to_string(step);
  text += "%bits = Cast f32x4 %u" + last + "\n";
  text += "%result = FAdd f32x4 %v" + last + " %bits\n";
  text += "OutputStore void %out null %result\nReturn void\nFunctionEnd void\n";
  return text;
}

void report(const char* name, uint32_t ops, const Measurement& m) {
  std::printf("%-24s %6u ops %10.1f us %8.3f us/op %8.2f allocations/op\n",
    name, ops, m.microseconds, m.microseconds / ops, double(m.allocations) / ops);
}

uint32_t countCodeOps(const Builder& builder) {
  uint32_t count = 0;
  for ([[maybe_unused]] const auto& op : builder.getCode())
    count++;
  return count;
}

}

int main() {
  for (const irkit::test::CorpusProgram& program : irkit::test::getCorpus()) {
    irkit::test::IrProgram parsed = irkit::test::parseCorpusProgram(program);
    report(program.name, countCodeOps(parsed.builder), measure(parsed.builder));
  }

  double perOp[2] = { };
  const uint32_t sizes[2] = { 1000, 10000 };
  for (uint32_t i = 0; i < 2; i++) {
    irkit::test::IrProgram parsed = irkit::test::parseIr(makeStraightLine(sizes[i]));
    Measurement m = measure(parsed.builder);
    report(("straight_line_" + std::to_string(sizes[i])).c_str(), sizes[i], m);
    perOp[i] = m.microseconds / sizes[i];
  }
  std::printf("10x the ops: %.2fx the time\n", 10.0 * perOp[1] / perOp[0]);
  return 0;
}
