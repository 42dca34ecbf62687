// Generates built-in shaders of the test table through the process's own
// sink, so that a test can run it in a fresh process with the environment
// of its choice (dump folder, log level) and read what it left behind.
//
//   builtin_shader_probe <case name> <shader name or -> [repetitions]

#include <cstdlib>
#include <string>

#include "backend/builtin/builtin_shader_table.h"
#include "backend/builtin/builtin_system_sink.h"

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  const vexa::test::BuiltInShaderCase* c = vexa::test::findBuiltInShaderCase(argv[1]);
  if (!c)
    return 2;
  const std::string name = std::string(argv[2]) == "-" ? std::string() : argv[2];
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 1;
  for (int i = 0; i < repetitions; i++) {
    if (vexa::test::generateBuiltInShader(*c, name, vexa::getBuiltInShaderSystemSink()).empty())
      return 1;
  }
  return 0;
}
