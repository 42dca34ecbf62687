// What an IR shader costs: its one compile (convert, legalise, lower,
// serialize) against the code for one pipeline (deserialize, I/O passes,
// SPIR-V), for a mid-size pixel shader. Run by hand, not a test.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "backend/shaders/ir_shader.h"
#include "ir_shader_support.h"

namespace {

using namespace vexa;
using Clock = std::chrono::steady_clock;

constexpr int Runs = 200;

// Eight inputs blended through a chain of arithmetic into four targets.
std::string pixelShader() {
  std::string decls = "%ep = EntryPoint void %main 1\n";
  std::string code = "%main = Function void\n";
  for (int i = 0; i < 8; i++) {
    decls += "%in" + std::to_string(i) + " = DclInput f32x4 %ep " + std::to_string(i) + " 0 0\n";
    code += "%v" + std::to_string(i) + " = InputLoad f32x4 %in" + std::to_string(i) + " null\n";
  }
  for (int i = 0; i < 4; i++)
    decls += "%out" + std::to_string(i) + " = DclOutput f32x4 %ep " + std::to_string(i) + " 0\n";
  std::string acc = "%v0";
  for (int i = 1; i < 48; i++) {
    const std::string next = "%a" + std::to_string(i);
    const char* op = i % 3 == 0 ? "FMul" : i % 3 == 1 ? "FAdd" : "FSub";
    code += next + " = " + op + " f32x4 " + acc + " %v" + std::to_string(i % 8) + "\n";
    acc = next;
  }
  for (int i = 0; i < 4; i++)
    code += "OutputStore void %out" + std::to_string(i) + " null " + acc + "\n";
  return decls + code + "FunctionEnd void\n";
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main() {
  const std::string text = pixelShader();
  double compile = 1e300;
  double getCode = 1e300;
  for (int run = 0; run < Runs; run++) {
    Rc<VexaIrShader> shader = new VexaIrShader({}, new test::TextConverter("ps_bench", text));
    const Clock::time_point start = Clock::now();
    shader->compile();
    const Clock::time_point compiled = Clock::now();
    shader->getCode(nullptr, nullptr);
    const Clock::time_point coded = Clock::now();
    compile = std::min(compile, microseconds(compiled - start));
    getCode = std::min(getCode, microseconds(coded - compiled));
  }
  std::printf("compile: %.1f us, getCode: %.1f us (best of %d)\n", compile, getCode, Runs);
  return 0;
}
