// Runs one device scenario of a Glide library in a process of its own, since
// the configuration is read once per process and a failed start-up ends it.
//   glide2x_probe init                  grGlideInit, grGlideShutdown
//   glide2x_probe reinit                the same twice
//   glide2x_probe query FILE            grSstQueryHardware before grGlideInit,
//                                       then grSstQueryBoards and
//                                       grTexMaxAddress of TMUs 0, 2 and -1;
//                                       writes the five results and both
//                                       records to FILE
//   glide2x_probe boards FILE           grSstQueryBoards as the first call;
//                                       writes its result and the record
// The library is glide2x.dll unless TESK_PROBE_LIBRARY names another one.
// Exit code 0 when every call answered, 2 on a usage or loading error; a
// fatal start-up ends the process with the library's own code.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "glide/glide_library.h"

namespace {

using VoidFn = void __stdcall();
using QueryFn = int32_t __stdcall(void*);
using AddressFn = uint32_t __stdcall(int32_t);

int Query(const vexa::test::GlideLibrary& glide, const char* path) {
  unsigned char hardware[160];
  unsigned char boards[160];
  std::memset(hardware, 0xAA, sizeof(hardware));
  std::memset(boards, 0xAA, sizeof(boards));
  AddressFn* maxAddress = glide.get<AddressFn>("grTexMaxAddress");
  const int32_t results[5] = {glide.get<QueryFn>("grSstQueryHardware")(hardware),
                              glide.get<QueryFn>("grSstQueryBoards")(boards), int32_t(maxAddress(0)),
                              int32_t(maxAddress(2)), int32_t(maxAddress(-1))};
  glide.get<VoidFn>("grGlideInit")();
  glide.get<VoidFn>("grGlideShutdown")();

  FILE* file = std::fopen(path, "wb");
  if (!file)
    return 2;
  std::fwrite(results, sizeof(results), 1, file);
  std::fwrite(hardware, sizeof(hardware), 1, file);
  std::fwrite(boards, sizeof(boards), 1, file);
  std::fclose(file);
  return 0;
}

int Boards(const vexa::test::GlideLibrary& glide, const char* path) {
  unsigned char boards[160];
  std::memset(boards, 0xAA, sizeof(boards));
  const int32_t result = glide.get<QueryFn>("grSstQueryBoards")(boards);
  FILE* file = std::fopen(path, "wb");
  if (!file)
    return 2;
  std::fwrite(&result, sizeof(result), 1, file);
  std::fwrite(boards, sizeof(boards), 1, file);
  std::fclose(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  const std::string scenario = argv[1];
  wchar_t named[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TESK_PROBE_LIBRARY", named, MAX_PATH);
  vexa::test::GlideLibrary glide(length && length < MAX_PATH ? named : L"glide2x.dll");
  if (!glide.loaded())
    return 2;

  if (scenario == "query")
    return argc == 3 ? Query(glide, argv[2]) : 2;
  if (scenario == "boards")
    return argc == 3 ? Boards(glide, argv[2]) : 2;

  const int rounds = scenario == "reinit" ? 2 : scenario == "init" ? 1 : 0;
  if (!rounds)
    return 2;
  for (int i = 0; i < rounds; i++) {
    glide.get<VoidFn>("grGlideInit")();
    glide.get<VoidFn>("grGlideShutdown")();
  }
  return 0;
}
