// Time of VexaBuiltInShaderBuilder::finish (passes and lowering) for every
// shader of the test table, without dump or log: the cost a pipeline key
// pays on first use. Prints the median per shader and over all shaders.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "backend/builtin/builtin_shader_table.h"
#include "backend/builtin/builtin_test_support.h"

namespace {

constexpr int Rounds = 200;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  vexa::test::RecordingShaderSink sink;
  std::vector<double> medians;

  for (const vexa::test::BuiltInShaderCase& c : vexa::test::getBuiltInShaderCases()) {
    vexa::VexaBuiltInShaderBuilder context(vexa::VexaBuiltInResourceMapping(c.layoutFlags), c.name, sink);
    irkit::ir::Builder generated;
    c.generate(context, generated);

    std::vector<double> samples;
    size_t words = 0;
    for (int round = 0; round < Rounds; round++) {
      irkit::ir::Builder builder = generated;
      const Clock::time_point start = Clock::now();
      words = context.finish(builder).size();
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    if (!words) {
      std::printf("%s: no module\n", c.name);
      return 1;
    }
    medians.push_back(median(samples));
    std::printf("%-52s %8.1f us  %5zu words\n", c.name, medians.back(), words);
  }
  std::printf("median over %zu shaders: %.1f us per shader\n", medians.size(), median(medians));
  return 0;
}
