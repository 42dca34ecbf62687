// Feeds a Glide library a seeded random sequence of calls, as a game gone
// wrong might, then checks that a fresh output still draws:
//   glide_call_fuzz LIBRARY SEED CALLS
// First every export is called with each of its integers at 0x7FFFFFFF,
// 0x80000000 and 0xFFFFFFFF, its floats at NaN and its pointers null, on
// an open output. Then CALLS random calls follow: any export (starting and
// ending the output or the library only now and then), integers small,
// just out of range, negative, huge or random; floats ordinary, huge,
// infinite or NaN; pointers null or valid. A valid pointer points into a
// large buffer whose words all point back into it, so that pointers read
// from a record are valid too; a call given one gets only sizes and counts
// its buffer can hold, as the buffer a game passes is as large as its
// sizes say, and vertex indices index the vertices passed. Huge sizes go
// with null pointers. A window argument is the program's window, null or
// a handle that names no window.
// Now and then the random calls give way to draws over vertices whose used
// bytes end where an unreadable page starts, so that a draw reading past a
// vertex faults: one-vertex, line and triangle draws, polygon lists and,
// in 3.x, vertex arrays of every mode in both forms, each after a layout
// with offsets no attribute can hold and codes the library does not know.
// Before each call the program notes it, so that a fault or a call that
// has not returned after a minute is reported with its index and
// arguments. At the end it prints the seed and call count.
// The last check opens a fresh output, clears it and draws a known
// triangle, and reads both back.
// On i686 each call goes through a thunk that checks the calling
// convention, on a stack misaligned by 0, 4, 8 and 12 bytes in turn.
// Exit code 0 when every call returned and the last check drew right, 1
// when it did not, 2 on a usage or loading error, 3 on a fault, a hang or
// a broken calling convention.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "glide/glide_fuzz_call.h"
#include "glide/glide_probe_library.h"

namespace {

using vexa::test::FuzzExport;

constexpr size_t kMaxArgs = vexa::test::kFuzzMaxArgs;
constexpr size_t kPointerSpace = size_t(64) << 20;
// The most a call given a valid pointer may read or write on either side
// of it: a 2048-square region of 32-bit pixels at a 2048-pixel stride.
constexpr size_t kPointerReach = size_t(16) << 20;
constexpr size_t kBlobBytes = size_t(1) << 16;
// Sized counts reach 2048 vertices, each index below 16.
constexpr size_t kMaxIndices = 2049;
// A handle that names no window.
constexpr uint64_t kNotAWindow = 0x12345678;

// The 3.x vertex parameter codes the library reads.
constexpr uint32_t kParamCodes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x20, 0x30, 0x40, 0x41, 0x42, 0x50, 0x51, 0x52};
constexpr uint32_t kParamXY = 0x01;
constexpr uint32_t kParamRGB = 0x20;
// The 3.x layout of the guarded draws: XY at 0, RGB at 8.
constexpr uint32_t kGuardedBytes3x = 20;
// The Glide 1.x and 2.x vertex.
constexpr uint32_t kVertexBytes2x = 60;
// Offsets that no attribute word holds, whatever the parameter's size:
// too far, off a 4-byte boundary or negative.
constexpr uint32_t kIgnoredOffsets[] = {0x2000000, 0x10000, 2048, 2044, 0x1A, 0xA83, uint32_t(-4), 0x7FFFFFFF,
                                        0x80000000};
constexpr uint32_t kMaxGuardedVertices = 8;
// GR_POINTS to GR_TRIANGLES.
constexpr uint32_t kArrayModes = 7;

struct Call {
  const FuzzExport* entry = nullptr;
  uint64_t args[kMaxArgs] = {};
};

// The call under way, for the fault and hang reports.
Call g_current;
volatile LONG g_callIndex = -1;
volatile LONG g_returned = 0;

void PrintCall(const char* what) {
  std::fprintf(stderr, "%s in call %ld: %s(", what, long(g_callIndex), g_current.entry ? g_current.entry->name : "?");
  const size_t count = g_current.entry ? std::strlen(g_current.entry->kinds) : 0;
  for (size_t i = 0; i < count; i++)
    std::fprintf(stderr, "%s0x%llx", i ? ", " : "", static_cast<unsigned long long>(g_current.args[i]));
  std::fprintf(stderr, ")\n");
  std::fflush(stderr);
}

LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "fault 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
               info->ExceptionRecord->ExceptionAddress);
  PrintCall("fault");
  ExitProcess(3);
}

DWORD WINAPI Watchdog(void*) {
  for (LONG seen = -2;;) {
    const LONG index = g_callIndex;
    if (index == seen && !g_returned && index >= 0) {
      PrintCall("no return after a minute");
      ExitProcess(3);
    }
    seen = index;
    Sleep(60000);
  }
}

void __stdcall IgnoreError(const char*, int32_t) {}

uint64_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

class Fuzzer {
public:
  Fuzzer(const vexa::test::GlideProbeLibrary& glide, HMODULE module, std::vector<FuzzExport> table, HWND window,
         uint32_t seed)
      : m_glide(glide), m_module(module), m_table(std::move(table)), m_window(window), m_random(seed) {
    m_space = static_cast<uint64_t*>(VirtualAlloc(nullptr, kPointerSpace, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    m_blob.resize(kBlobBytes / sizeof(uint64_t));
    m_layout.resize(kBlobBytes / sizeof(uint64_t));
    m_indices.resize(kMaxIndices);
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    m_page = info.dwPageSize;
    m_guardPage = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * m_page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD previous = 0;
    if (m_guardPage && !VirtualProtect(m_guardPage + m_page, m_page, PAGE_NOACCESS, &previous))
      m_guardPage = nullptr;
  }

  bool Ready() const { return m_space != nullptr && m_guardPage != nullptr; }
  uint32_t Calls() const { return m_calls; }

  void Start() {
    RefillSpace(0, kPointerSpace / sizeof(uint64_t));
    m_glide.Entry<vexa::test::GlideVoidFn>("grGlideInit")();
    m_glide.Open(m_window);
  }

  void Extremes() {
    for (const FuzzExport& entry : m_table) {
      if (IsLifecycle(entry.name))
        continue;
      vexa::test::ForEachExtremeCall(entry, [&](const uint64_t* args) {
        Call call;
        call.entry = &entry;
        std::memcpy(call.args, args, sizeof(call.args));
        Run(call);
      });
    }
  }

  void Random(uint32_t count) {
    for (uint32_t n = 0; n < count; n++) {
      const FuzzExport* entry = &m_table[Below(uint32_t(m_table.size()))];
      // Starting and ending the output or the library costs a swap chain
      // or a device each time: keep them rare so most calls meet one.
      while (IsLifecycle(entry->name) && Below(16) != 0)
        entry = &m_table[Below(uint32_t(m_table.size()))];
      Run(RandomCall(*entry));
      if (Below(50) == 0)
        GuardedDraws();
    }
  }

  // Draws of every kind whose last vertex's used bytes end where the guard
  // page starts, in 3.x after a layout of XY and RGB with entries no
  // shader reads: a draw that reads past the used size faults.
  void GuardedDraws() {
    uint32_t used = kVertexBytes2x;
    if (Has("grVertexLayout")) {
      for (const uint32_t code : kParamCodes)
        CallNamed("grVertexLayout", {code, 0, 0});
      CallNamed("grVertexLayout", {kParamXY, 0, 1});
      CallNamed("grVertexLayout", {kParamRGB, 8, 1});
      for (uint32_t n = Below(3) + 1; n-- > 0;)
        IgnoredLayoutEntry();
      used = kGuardedBytes3x;
    }
    const auto vertices = [&](uint32_t count) {
      uint8_t* first = m_guardPage + m_page - size_t(count) * used;
      for (uint32_t k = 0; k < count * used / 4; k++) {
        const float value = float(Below(640));
        std::memcpy(first + 4 * k, &value, 4);
      }
      return reinterpret_cast<uint64_t>(first);
    };
    const auto at = [&](uint64_t first, uint32_t k) { return first + uint64_t(k) * used; };
    CallNamed("grDrawPoint", {vertices(1)});
    uint64_t v = vertices(2);
    CallNamed("grDrawLine", {v, at(v, 1)});
    v = vertices(3);
    CallNamed("grDrawTriangle", {v, at(v, 1), at(v, 2)});
    for (const char* list : {"grDrawPolygonVertexList", "grDrawPlanarPolygonVertexList", "grAADrawPolygonVertexList",
                             "guDrawPolygonVertexListWithClip"}) {
      const uint32_t count = Below(kMaxGuardedVertices) + 1;
      CallNamed(list, {count, vertices(count)});
    }
    for (const char* indexed : {"grDrawPolygon", "grDrawPlanarPolygon", "grAADrawPolygon"}) {
      const uint32_t count = Below(kMaxGuardedVertices) + 1;
      for (uint32_t k = 0; k < count; k++)
        m_indices[k] = int32_t(k);
      CallNamed(indexed, {count, reinterpret_cast<uint64_t>(m_indices.data()), vertices(count)});
    }
    for (uint32_t mode = 0; mode < kArrayModes; mode++) {
      const uint32_t count = Below(kMaxGuardedVertices) + 1;
      v = vertices(count);
      m_pointers.clear();
      for (uint32_t k = 0; k < count; k++)
        m_pointers.push_back(uintptr_t(at(v, k)));
      CallNamed("grDrawVertexArray", {mode, count, reinterpret_cast<uint64_t>(m_pointers.data())});
      CallNamed("grDrawVertexArrayContiguous", {mode, count, v, Below(2) ? used : 0});
    }
  }

private:
  static bool IsLifecycle(const char* name) {
    static const std::set<std::string> lifecycle = {"grGlideInit", "grGlideShutdown", "grSstOpen", "grSstWinOpen",
                                                    "grSstWinClose"};
    return lifecycle.count(name) != 0;
  }

  uint32_t Below(uint32_t bound) { return uint32_t(m_random() % bound); }

  const FuzzExport* Find(const char* name) const {
    for (const FuzzExport& entry : m_table)
      if (std::strcmp(entry.name, name) == 0)
        return &entry;
    return nullptr;
  }
  bool Has(const char* name) const { return Find(name) != nullptr; }

  // Where the library has the export. The arguments point only at the
  // guard page and the program's own lists, so the pointer space stays.
  void CallNamed(const char* name, std::initializer_list<uint64_t> args) {
    Call call;
    call.entry = Find(name);
    if (!call.entry)
      return;
    std::copy(args.begin(), args.end(), call.args);
    Run(call, false);
  }

  // A known parameter at an offset no attribute holds, or a code the
  // library does not know at any offset.
  void IgnoredLayoutEntry() {
    static constexpr uint32_t unknown[] = {0x00, 0x06, 0x0A, 0x11, 0x31, 0x43, 0x53, 0xFFFFFFFF};
    const bool known = Below(2) != 0;
    const uint32_t code = known ? kParamCodes[Below(uint32_t(std::size(kParamCodes)))]
                                : unknown[Below(uint32_t(std::size(unknown)))];
    const uint32_t offset =
        known || Below(2) ? kIgnoredOffsets[Below(uint32_t(std::size(kIgnoredOffsets)))] : uint32_t(m_random());
    CallNamed("grVertexLayout", {code, offset, 1});
  }

  uint64_t Middle() const { return reinterpret_cast<uint64_t>(m_space + kPointerSpace / sizeof(uint64_t) / 2); }

  // Every pointer-sized word of the range points to the middle: in a 32-bit
  // program both halves of each 64-bit word.
  void RefillSpace(size_t first, size_t count) {
    const uint64_t middle = Middle();
    const uint64_t word = sizeof(void*) == 8 ? middle : middle | middle << 32;
    for (size_t i = first; i < first + count; i++)
      m_space[i] = word;
  }

  // Small values and enums, the values just past them, negatives, the
  // extremes and anything.
  uint64_t AnyInteger() {
    switch (Below(6)) {
    case 0:
    case 1: return Below(16);
    case 2: return Below(0x101);
    case 3: return uint32_t(-int32_t(Below(16)) - 1);
    case 4: {
      static constexpr uint32_t extremes[] = {0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
      return extremes[Below(7)];
    }
    default: return uint32_t(m_random());
    }
  }

  // What a buffer of the pointer's reach can hold.
  uint64_t SizedInteger() { return Below(2) ? Below(16) : Below(2049); }

  uint64_t AnyFloat() {
    switch (Below(6)) {
    case 0: return FloatBits(0.0f);
    case 1: return FloatBits(float(int32_t(Below(2001)) - 1000) / 4.0f);
    case 2: return FloatBits(Below(2) ? 1e30f : -1e30f);
    case 3: return FloatBits(Below(2) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    case 4: return 0x7FC00000u;
    default: return uint32_t(m_random());
    }
  }

  Call RandomCall(const FuzzExport& entry) {
    Call call;
    call.entry = &entry;
    bool sized = false;
    for (size_t i = 0; entry.kinds[i]; i++) {
      const bool valid = Below(4) != 0;
      switch (entry.kinds[i]) {
      case 'p':
      case 'r':
        call.args[i] = valid ? Middle() : 0;
        sized |= valid;
        break;
      case 'w': call.args[i] = valid ? reinterpret_cast<uint64_t>(m_window) : Below(2) ? 0 : kNotAWindow; break;
      case 'c': call.args[i] = valid ? reinterpret_cast<uint64_t>(&IgnoreError) : 0; break;
      case 's':
      case 'S': call.args[i] = valid ? reinterpret_cast<uint64_t>(m_blob.data()) : 0; break;
      case 'v':
      case 'V': call.args[i] = valid ? reinterpret_cast<uint64_t>(m_layout.data()) : 0; break;
      case 'x':
        for (int32_t& index : m_indices)
          index = int32_t(Below(16));
        call.args[i] = valid ? reinterpret_cast<uint64_t>(m_indices.data()) : 0;
        sized |= valid;
        break;
      default: break;
      }
    }
    for (size_t i = 0; entry.kinds[i]; i++) {
      if (entry.kinds[i] == 'i')
        call.args[i] = sized ? SizedInteger() : AnyInteger();
      else if (entry.kinds[i] == 'f')
        call.args[i] = AnyFloat();
    }
    return call;
  }

  void Run(const Call& call, bool refill = true) {
    void* fn = reinterpret_cast<void*>(vexa::test::GlideEntryPoint(m_module, call.entry->name));
    g_current = call;
    g_returned = 0;
    InterlockedIncrement(&g_callIndex);
    const uint32_t faults = vexa::test::CallExport(fn, call.entry->kinds, call.args, m_calls % 4 * 4);
    g_returned = 1;
    if (faults) {
      PrintCall(("broken convention (" + vexa::test::DescribeCallFaults(faults) + ")").c_str());
      ExitProcess(3);
    }
    m_calls++;
    // Outputs written into the buffer may be pointers that went stale
    // (a lock's frame buffer address, say): give the next call a clean one.
    if (refill && std::strchr(call.entry->kinds, 'p')) {
      const size_t reach = kPointerReach / sizeof(uint64_t);
      RefillSpace(kPointerSpace / sizeof(uint64_t) / 2 - reach, 2 * reach);
    }
  }

  const vexa::test::GlideProbeLibrary& m_glide;
  HMODULE m_module;
  std::vector<FuzzExport> m_table;
  HWND m_window;
  std::mt19937 m_random;
  uint64_t* m_space = nullptr;
  std::vector<uint64_t> m_blob;
  std::vector<uint64_t> m_layout;
  std::vector<int32_t> m_indices;
  // The vertex pointers of grDrawVertexArray, as wide as the program's.
  std::vector<uintptr_t> m_pointers;
  size_t m_page = 0;
  uint8_t* m_guardPage = nullptr;
  uint32_t m_calls = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  const std::string library = argv[1];
  const uint32_t seed = uint32_t(std::strtoul(argv[2], nullptr, 0));
  const uint32_t count = uint32_t(std::strtoul(argv[3], nullptr, 0));
  const HMODULE module = LoadLibraryA(library.c_str());
  const HWND window = vexa::test::GlideProbeWindow(L"glide call fuzz");
  if (!module || !window)
    return 2;
  std::vector<FuzzExport> table;
  std::string missing;
  if (!vexa::test::ExportKinds(module, library, table, missing)) {
    std::fprintf(stderr, "no argument kinds for %s\n", missing.c_str());
    return 2;
  }
  const vexa::test::GlideProbeLibrary glide(module, library);
  Fuzzer fuzzer(glide, module, std::move(table), window, seed);
  if (!fuzzer.Ready())
    return 2;

  SetUnhandledExceptionFilter(ReportFault);
  CloseHandle(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));
  fuzzer.Start();
  fuzzer.Extremes();
  fuzzer.Random(count);
  std::printf("seed %u, %u calls\n", unsigned(seed), unsigned(fuzzer.Calls()));
  const bool drawn = glide.ReopenDrawsAndReadsBack(window);
  // A program that runs this first goes on with a window of its own; with
  // this one still shown, a 1.x open on a thread whose windows another
  // program's activation has left inactive has two to choose from.
  DestroyWindow(window);
  return drawn ? 0 : 1;
}
