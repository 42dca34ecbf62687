// Runs one device scenario of a Glide library in a process of its own, since
// the configuration is read once per process and a failed start-up ends it.
//   glide2x_probe init                  grGlideInit, grGlideShutdown
//   glide2x_probe reinit                the same twice
//   glide2x_probe query FILE            grSstQueryHardware before grGlideInit,
//                                       then grSstQueryBoards and
//                                       grTexMaxAddress of TMUs 0, 2 and -1;
//                                       writes the five results and both
//                                       records to FILE
//   glide2x_probe window FILE           grSstWinOpen on a window of its own,
//                                       ten grBufferSwap, grSstWinClose;
//                                       writes to FILE the open's result,
//                                       grSstScreenWidth and Height, whether
//                                       the window procedure was replaced
//                                       while open and whether it was its
//                                       own again after the close
//   glide2x_probe boards FILE           grSstQueryBoards as the first call;
//                                       writes its result and the record
//   glide2x_probe nowindow FILE         the open with no window at all, then
//                                       again once a window of its own is
//                                       shown, grSstWinClose; writes both
//                                       results to FILE. grSstOpen where the
//                                       library has it (1.x), else
//                                       grSstWinOpen with a null window
//   glide2x_probe notawindow FILE       grSstWinOpen on a handle that is no
//                                       window, on a window of its own, on
//                                       the handle again, two grBufferSwap,
//                                       the window destroyed, the handle
//                                       again, two grBufferSwap; writes the
//                                       four results to FILE
//   glide2x_probe resolutions FILE      the open on a window of its own at
//                                       640x480, then at the encoded
//                                       resolutions 65535x65535, 0x1 and
//                                       1024x768, a grBufferSwap after each,
//                                       the close; writes the four results
//                                       to FILE. grSstOpen where the library
//                                       has it (1.x), else grSstWinOpen
//   glide2x_probe modes FILE            grQueryResolutions with a template of
//                                       any mode, then grSstWinOpen on a
//                                       window of its own with each record
//                                       as listed, a grBufferSwap after
//                                       each; writes the record count, then
//                                       per record the record and the
//                                       open's result to FILE
//   glide2x_probe encodedmodes FILE     the same with a template asking for
//                                       encoded resolution and refresh codes
//   glide2x_probe utilities FILE        the fog and texture-size helpers
//                                       (and grGet's record sizes where the
//                                       library has grGet) before
//                                       grGlideInit, then again with the
//                                       device; writes both answers to FILE
//   glide2x_probe nested FILE           grSstWinOpen on a window of its own
//                                       whose procedure calls
//                                       grGlideShutdown and grGlideInit
//                                       from the first message the open
//                                       sends it, then grSstScreenWidth; a
//                                       clear to red read back; writes to
//                                       FILE whether the nested calls ran,
//                                       the open's result, the width and
//                                       the pixel
// The library is glide2x.dll unless TESK_PROBE_LIBRARY names another one.
//   glide2x_probe tables                unknown table types through both table
//                                       downloads on TMUs 0, 1 and 2
// Exit code 0 when every call answered, 2 on a usage or loading error; a
// fatal start-up ends the process with the library's own code.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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

// A visible top-level window of the probe's own.
HWND CreateProbeWindow() {
  return CreateWindowExW(0, L"STATIC", L"glide2x probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Exit code 0 once the words are in the file, 2 when it cannot be written.
template <typename Word>
int WriteWords(const char* path, const Word* words, size_t count) {
  FILE* file = std::fopen(path, "wb");
  if (!file)
    return 2;
  std::fwrite(words, sizeof(Word), count, file);
  std::fclose(file);
  return 0;
}

template <size_t N>
int WriteResults(const char* path, const int32_t (&results)[N]) {
  return WriteWords(path, results, N);
}

using WinOpenFn = int32_t __stdcall(uintptr_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t);
using SwapFn = void __stdcall(int32_t);
using ScreenSizeFn = uint32_t __stdcall();

int Window(const vexa::test::GlideLibrary& glide, const char* path) {
  const HWND window = CreateProbeWindow();
  if (!window)
    return 2;
  const LONG_PTR own = GetWindowLongPtrW(window, GWLP_WNDPROC);
  glide.get<VoidFn>("grGlideInit")();
  int32_t results[5] = {};
  results[0] = glide.get<WinOpenFn>("grSstWinOpen")(reinterpret_cast<uintptr_t>(window), 7, 0, 0, 0, 2, 1);
  results[1] = int32_t(glide.get<ScreenSizeFn>("grSstScreenWidth")());
  results[2] = int32_t(glide.get<ScreenSizeFn>("grSstScreenHeight")());
  results[3] = GetWindowLongPtrW(window, GWLP_WNDPROC) != own;
  for (int swap = 0; swap < 10; swap++)
    glide.get<SwapFn>("grBufferSwap")(1);
  glide.get<VoidFn>("grSstWinClose")();
  results[4] = GetWindowLongPtrW(window, GWLP_WNDPROC) == own;
  glide.get<VoidFn>("grGlideShutdown")();
  DestroyWindow(window);

  return WriteResults(path, results);
}

using SstOpenFn = int32_t __stdcall(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t);
using CloseFn = int32_t __stdcall(uint32_t);

int NoWindow(const vexa::test::GlideLibrary& glide, const char* path) {
  SstOpenFn* sstOpen = glide.get<SstOpenFn>("grSstOpen");
  const auto open = [&] {
    return sstOpen ? sstOpen(7, 0, 0, 0, 0, 2) : glide.get<WinOpenFn>("grSstWinOpen")(0, 7, 0, 0, 0, 2, 1);
  };
  glide.get<VoidFn>("grGlideInit")();
  int32_t results[2] = {open(), 0};
  const HWND window = CreateProbeWindow();
  if (!window)
    return 2;
  results[1] = open();
  glide.get<SwapFn>("grBufferSwap")(1);
  // The 3.x close takes the context, 2.x ignores it; 1.x closes at shutdown.
  if (CloseFn* close = glide.get<CloseFn>("grSstWinClose"))
    close(uint32_t(results[1]));
  glide.get<VoidFn>("grGlideShutdown")();
  DestroyWindow(window);

  return WriteResults(path, results);
}

int NotAWindow(const vexa::test::GlideLibrary& glide, const char* path) {
  WinOpenFn* winOpen = glide.get<WinOpenFn>("grSstWinOpen");
  SwapFn* swap = glide.get<SwapFn>("grBufferSwap");
  const auto open = [&](uintptr_t window) { return winOpen(window, 7, 0, 0, 0, 2, 1); };
  constexpr uintptr_t kNotAWindow = 0x12345678;
  glide.get<VoidFn>("grGlideInit")();
  int32_t results[4] = {open(kNotAWindow), 0, 0, 0};
  const HWND window = CreateProbeWindow();
  if (!window)
    return 2;
  results[1] = open(reinterpret_cast<uintptr_t>(window));
  results[2] = open(kNotAWindow);
  swap(1);
  swap(1);
  DestroyWindow(window);
  results[3] = open(kNotAWindow);
  swap(1);
  swap(1);
  glide.get<CloseFn>("grSstWinClose")(uint32_t(results[1]));
  glide.get<VoidFn>("grGlideShutdown")();

  return WriteResults(path, results);
}

int Resolutions(const vexa::test::GlideLibrary& glide, const char* path) {
  const HWND window = CreateProbeWindow();
  if (!window)
    return 2;
  SstOpenFn* sstOpen = glide.get<SstOpenFn>("grSstOpen");
  const auto open = [&](uint32_t resolution) {
    return sstOpen ? sstOpen(resolution, 0, 0, 0, 0, 2)
                   : glide.get<WinOpenFn>("grSstWinOpen")(reinterpret_cast<uintptr_t>(window), resolution, 0, 0, 0,
                                                          2, 1);
  };
  glide.get<VoidFn>("grGlideInit")();
  const uint32_t resolutions[4] = {7, 0xFFFFFFFF, 0x00010000, 768u << 16 | 1024};
  int32_t results[4] = {};
  for (int i = 0; i < 4; i++) {
    results[i] = open(resolutions[i]);
    glide.get<SwapFn>("grBufferSwap")(1);
  }
  if (CloseFn* close = glide.get<CloseFn>("grSstWinClose"))
    close(uint32_t(results[0]));
  glide.get<VoidFn>("grGlideShutdown")();
  DestroyWindow(window);

  return WriteResults(path, results);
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

// In a template: any mode, given in table codes or in encoded ones.
constexpr int32_t kAny = -1;
constexpr int32_t kAnyEncoded = 0x7FFF7FFF;

int Modes(const vexa::test::GlideLibrary& glide, const char* path, int32_t anyCode) {
  using QueryResolutionsFn = int32_t __stdcall(const int32_t*, int32_t*);
  const HWND window = CreateProbeWindow();
  if (!window)
    return 2;
  glide.get<VoidFn>("grGlideInit")();
  QueryResolutionsFn* query = glide.get<QueryResolutionsFn>("grQueryResolutions");
  const int32_t any[4] = {anyCode, anyCode, -1, -1};
  const int32_t bytes = query(any, nullptr);
  std::vector<int32_t> records(size_t(bytes > 0 ? bytes / 4 : 0));
  query(any, records.data());
  std::vector<int32_t> results = {int32_t(records.size() / 4)};
  for (size_t at = 0; at < records.size(); at += 4) {
    const int32_t* record = &records[at];
    results.insert(results.end(), record, record + 4);
    results.push_back(glide.get<WinOpenFn>("grSstWinOpen")(reinterpret_cast<uintptr_t>(window), uint32_t(record[0]),
                                                          uint32_t(record[1]), 0, 0, record[2], record[3]));
    glide.get<SwapFn>("grBufferSwap")(1);
  }
  if (CloseFn* close = glide.get<CloseFn>("grSstWinClose"))
    close(uint32_t(results.back()));
  glide.get<VoidFn>("grGlideShutdown")();
  DestroyWindow(window);

  return WriteWords(path, results.data(), results.size());
}

// What the helpers answer, as 32-bit words: the fog index-to-w values of
// six indices (float bits), the three fog tables the generators fill
// (bytes), two texture sizes and, where there is grGet, the sizes of a
// saved state and a saved vertex layout.
std::vector<uint32_t> UtilityAnswers(const vexa::test::GlideLibrary& glide) {
  using IndexToWFn = float __stdcall(int32_t);
  using GenerateFn = void __stdcall(uint8_t*, float);
  using LinearFn = void __stdcall(uint8_t*, float, float);
  using CalcMemFn = uint32_t __stdcall(int32_t, int32_t, int32_t, int32_t);
  using TextureMemFn = uint32_t __stdcall(uint32_t, const void*);
  using GetFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);
  std::vector<uint32_t> answers;
  for (const int32_t index : {0, 1, 4, 63, -5, 1000}) {
    const float w = glide.get<IndexToWFn>("guFogTableIndexToW")(index);
    uint32_t bits = 0;
    std::memcpy(&bits, &w, sizeof(bits));
    answers.push_back(bits);
  }
  uint8_t tables[3][64] = {};
  glide.get<GenerateFn>("guFogGenerateExp")(tables[0], 0.001f);
  glide.get<GenerateFn>("guFogGenerateExp2")(tables[1], 0.001f);
  glide.get<LinearFn>("guFogGenerateLinear")(tables[2], 1.0f, 52428.8f);
  for (const auto& table : tables)
    answers.insert(answers.end(), std::begin(table), std::end(table));
  // Codes that are a mip chain in each generation's reading (2.x LODs count
  // down from 256, 3.x's are log2 sizes; aspect 1:1 either way in 2.x).
  struct TexInfo {
    int32_t smallLod, largeLod, aspectRatio, format;
    void* data;
  };
  const TexInfo info = {3, 3, 3, 0xA, nullptr};
  answers.push_back(glide.get<CalcMemFn>("grTexCalcMemRequired")(3, 3, 3, 0xA));
  answers.push_back(glide.get<TextureMemFn>("grTexTextureMemRequired")(3, &info));
  if (GetFn* get = glide.get<GetFn>("grGet")) {
    for (const uint32_t pname : {6u, 7u}) {
      int32_t value = -1;
      get(pname, 4, &value);
      answers.push_back(uint32_t(value));
    }
  }
  return answers;
}

int Utilities(const vexa::test::GlideLibrary& glide, const char* path) {
  std::vector<uint32_t> answers = UtilityAnswers(glide);
  glide.get<VoidFn>("grGlideInit")();
  const std::vector<uint32_t> withDevice = UtilityAnswers(glide);
  glide.get<VoidFn>("grGlideShutdown")();
  answers.insert(answers.end(), withDevice.begin(), withDevice.end());
  return WriteWords(path, answers.data(), answers.size());
}

using TableFn = void __stdcall(int32_t, uint32_t, void*);
using TablePartialFn = void __stdcall(int32_t, uint32_t, void*, int32_t, int32_t);

int Tables(const vexa::test::GlideLibrary& glide) {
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

// The library the nested scenario's window procedure calls into, and
// whether it did.
const vexa::test::GlideLibrary* g_nestedLibrary = nullptr;
bool g_nestedCalled = false;

LRESULT CALLBACK NestedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_nestedLibrary && !g_nestedCalled) {
    g_nestedCalled = true;
    g_nestedLibrary->get<VoidFn>("grGlideShutdown")();
    g_nestedLibrary->get<VoidFn>("grGlideInit")();
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int Nested(const vexa::test::GlideLibrary& glide, const char* path) {
  using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
  using ReadRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = NestedWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"glide2x probe, nested";
  if (!RegisterClassW(&windowClass))
    return 2;
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"glide2x probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      0, 0, 640, 480, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window)
    return 2;
  glide.get<VoidFn>("grGlideInit")();
  g_nestedLibrary = &glide;
  int32_t results[4] = {};
  const int32_t opened = glide.get<WinOpenFn>("grSstWinOpen")(reinterpret_cast<uintptr_t>(window), 7, 0, 0, 0, 2, 1);
  g_nestedLibrary = nullptr;
  results[0] = g_nestedCalled;
  results[1] = opened;
  results[2] = int32_t(glide.get<ScreenSizeFn>("grSstScreenWidth")());
  glide.get<ClearFn>("grBufferClear")(0xFFFF0000u, 0xFF, 0xFFFF);
  uint16_t pixel = 0;
  glide.get<ReadRegionFn>("grLfbReadRegion")(1, 320, 240, 1, 1, 2, &pixel);
  results[3] = pixel;
  glide.get<VoidFn>("grGlideShutdown")();
  DestroyWindow(window);
  return WriteResults(path, results);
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
  if (scenario == "window")
    return argc == 3 ? Window(glide, argv[2]) : 2;
  if (scenario == "nowindow")
    return argc == 3 ? NoWindow(glide, argv[2]) : 2;
  if (scenario == "notawindow")
    return argc == 3 ? NotAWindow(glide, argv[2]) : 2;
  if (scenario == "resolutions")
    return argc == 3 ? Resolutions(glide, argv[2]) : 2;
  if (scenario == "modes")
    return argc == 3 ? Modes(glide, argv[2], kAny) : 2;
  if (scenario == "encodedmodes")
    return argc == 3 ? Modes(glide, argv[2], kAnyEncoded) : 2;
  if (scenario == "utilities")
    return argc == 3 ? Utilities(glide, argv[2]) : 2;
  if (scenario == "boards")
    return argc == 3 ? Boards(glide, argv[2]) : 2;
  if (scenario == "nested")
    return argc == 3 ? Nested(glide, argv[2]) : 2;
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
