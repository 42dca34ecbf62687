// Runs one device scenario of glide2x.dll in a process of its own, since
// the configuration is read once per process and a failed start-up ends it.
//   glide2x_probe init                  grGlideInit, grGlideShutdown
//   glide2x_probe reinit                the same twice
//   glide2x_probe query FILE            grSstQueryHardware before grGlideInit,
//                                       then grSstQueryBoards and
//                                       grTexMaxAddress of TMUs 0, 2 and -1;
//                                       writes the five results and both
//                                       records to FILE
//   glide2x_probe tables                unknown table types through both table
//                                       downloads on TMUs 0, 1 and 2
// Exit code 0 when every call answered, 2 on a usage or loading error; a
// fatal start-up ends the process with the library's own code.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "glide/api2x/glide2x_library.h"

namespace {

using VoidFn = void __stdcall();
using QueryFn = int32_t __stdcall(void*);
using AddressFn = uint32_t __stdcall(int32_t);

int Query(const vexa::test::Glide2xLibrary& glide, const char* path) {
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

using TableFn = void __stdcall(int32_t, uint32_t, void*);
using TablePartialFn = void __stdcall(int32_t, uint32_t, void*, int32_t, int32_t);

int Tables(const vexa::test::Glide2xLibrary& glide) {
  uint32_t entries[256] = {};
  glide.get<VoidFn>("grGlideInit")();
  TableFn* table = glide.get<TableFn>("grTexDownloadTable");
  TablePartialFn* partial = glide.get<TablePartialFn>("grTexDownloadTablePartial");
  table(0, 4, entries);
  partial(1, 5, entries, 0, 3);
  // No TMU 2, and no data: nothing reaches a TMU.
  table(2, 4, entries);
  table(0, 4, nullptr);
  partial(0, 4, nullptr, 0, 0);
  glide.get<VoidFn>("grGlideShutdown")();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  const std::string scenario = argv[1];
  vexa::test::Glide2xLibrary glide;
  if (!glide.loaded())
    return 2;

  if (scenario == "query")
    return argc == 3 ? Query(glide, argv[2]) : 2;
  if (scenario == "tables")
    return Tables(glide);

  const int rounds = scenario == "reinit" ? 2 : scenario == "init" ? 1 : 0;
  if (!rounds)
    return 2;
  for (int i = 0; i < rounds; i++) {
    glide.get<VoidFn>("grGlideInit")();
    glide.get<VoidFn>("grGlideShutdown")();
  }
  return 0;
}
