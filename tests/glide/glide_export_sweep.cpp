// Calls every export of a Glide library, and the extension entry points
// glide3x hands out through grGetProcAddress, with all-zero arguments (null
// pointers, zero sizes, counts and handles, the first value of every enum)
// and with extreme ones (each integer at 0x7FFFFFFF, 0x80000000 and
// 0xFFFFFFFF, floats NaN, pointers null) in one stage of the library's
// life, then checks that a fresh output still draws:
//   glide_export_sweep LIBRARY STAGE
// STAGE is before (no grGlideInit yet), init (a device, no output), open
// (an output on a window of the program's own) or after (grGlideShutdown
// done). The calls that start or end a stage are left out of the sweep;
// the rest are called twice in a row with zeros, then once with each
// extreme. Before grGlideInit the board queries, which make the device,
// and grSstSelect, which needs none and warns of any board but 0, come
// last: every other call must return with no device made and no line
// logged. The log (in the folder TESK_LOG_PATH names) must hold the
// library's loading line, or a missing log would pass for a silent one.
// On i686 every call goes through a thunk that checks that the entry point
// removed exactly its decorated argument bytes and kept EBX, ESI, EDI, EBP
// and a clear direction flag, on a stack misaligned by 0, 4, 8 and 12
// bytes in turn.
// Afterwards the program opens the output anew, clears it to red, draws a
// green triangle and reads both back.
// Exit code 0 when every call returned and the pixels are right, 1 when
// they are not, a call broke the calling convention or a call before
// grGlideInit made a device or logged, 2 on a usage or loading error or,
// before grGlideInit, a log to be found.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "glide/glide_fuzz_call.h"
#include "glide/glide_probe_library.h"
#include "support/library_log.h"

namespace {

using vexa::test::FuzzExport;
using vexa::test::LibraryLog;

// The stack misalignment of the next call.
uint32_t g_misalign = 0;

// False, with the entry point and the rules it broke printed, when a call
// broke the calling convention.
bool Sweep(const void* entryPoint, const FuzzExport& entry) {
  void* fn = const_cast<void*>(entryPoint);
  bool kept = true;
  auto call = [&](const uint64_t* args) {
    const uint32_t faults = vexa::test::CallExport(fn, entry.kinds, args, g_misalign);
    if (faults)
      std::printf("%s (stack %u bytes off) broke its calling convention: %s\n", entry.name, unsigned(g_misalign),
                  vexa::test::DescribeCallFaults(faults).c_str());
    g_misalign = (g_misalign + 4) % 16;
    kept &= !faults;
  };
  const uint64_t zeros[vexa::test::kFuzzMaxArgs] = {};
  for (int twice = 0; twice < 2; twice++)
    call(zeros);
  vexa::test::ForEachExtremeCall(entry, call);
  return kept;
}

bool Sweep(HMODULE module, const FuzzExport& entry) {
  return Sweep(reinterpret_cast<const void*>(vexa::test::GlideEntryPoint(module, entry.name)), entry);
}

// The extension entry points, reached as games reach them.
bool SweepExtensions(const vexa::test::GlideProbeLibrary& glide) {
  using GetProcFn = const void* __stdcall(const char*);
  GetProcFn* getProc = glide.Entry<GetProcFn>("grGetProcAddress");
  bool kept = true;
  for (const FuzzExport& entry : vexa::test::kGlide3xExtensionCalls) {
    const void* fn = getProc ? getProc(entry.name) : nullptr;
    if (!fn) {
      std::printf("grGetProcAddress has no %s\n", entry.name);
      return false;
    }
    kept &= Sweep(fn, entry);
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  const std::string library = argv[1];
  const std::string stage = argv[2];
  if (stage != "before" && stage != "init" && stage != "open" && stage != "after")
    return 2;
  const HMODULE module = LoadLibraryA(library.c_str());
  if (!module)
    return 2;
  const vexa::test::GlideProbeLibrary glide(module, library);
  const HWND window = vexa::test::GlideProbeWindow(L"glide export sweep");
  if (!window)
    return 2;
  std::vector<FuzzExport> table;
  std::string missing;
  if (!vexa::test::ExportKinds(module, library, table, missing)) {
    std::fprintf(stderr, "no argument kinds for %s\n", missing.c_str());
    return 2;
  }

  if (stage != "before")
    glide.Entry<vexa::test::GlideVoidFn>("grGlideInit")();
  if (stage == "open" && !glide.Open(window))
    return 1;
  if (stage == "after")
    glide.Entry<vexa::test::GlideVoidFn>("grGlideShutdown")();

  const std::set<std::string> lifecycle = {"grGlideInit", "grGlideShutdown", "grSstOpen", "grSstWinOpen",
                                           "grSstWinClose"};
  const std::set<std::string> outsideTheCheck = {"grSstQueryBoards", "grSstQueryHardware", "grSstSelect"};
  // Before grGlideInit the log must stay as the library's loading left it.
  const std::string logFolder = vexa::test::logFolder();
  const std::string logFile = logFolder + "glide_export_sweep_" + library.substr(0, library.find('.')) + ".log";
  LibraryLog logBefore;
  if (stage == "before") {
    logBefore = logFolder.empty() ? LibraryLog{.text = {}, .fault = "TESK_LOG_PATH names no log folder"}
                                  : vexa::test::readLibraryLog(logFile);
    if (!logBefore.fault.empty()) {
      std::fprintf(stderr, "%s\n", logBefore.fault.c_str());
      return 2;
    }
  }
  bool kept = true;
  for (const FuzzExport& entry : table) {
    if (!lifecycle.count(entry.name) && !(stage == "before" && outsideTheCheck.count(entry.name)))
      kept &= Sweep(module, entry);
  }
  if (library == "glide3x.dll")
    kept &= SweepExtensions(glide);
  if (stage == "before") {
    using AddressFn = uint32_t __stdcall(int32_t);
    if (glide.Entry<AddressFn>("grTexMaxAddress")(0) != 0) {
      std::printf("a call before grGlideInit made the device\n");
      return 1;
    }
    const LibraryLog logAfter = vexa::test::readLibraryLog(logFile);
    if (!logAfter.fault.empty()) {
      std::printf("%s\n", logAfter.fault.c_str());
      return 1;
    }
    if (logAfter.text.size() != logBefore.text.size()) {
      std::printf("calls before grGlideInit logged:\n%s\n", logAfter.text.substr(logBefore.text.size()).c_str());
      return 1;
    }
    for (const FuzzExport& entry : table)
      if (outsideTheCheck.count(entry.name))
        kept &= Sweep(module, entry);
  }

  return glide.ReopenDrawsAndReadsBack(window) && kept ? 0 : 1;
}
