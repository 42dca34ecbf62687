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
// with null pointers.
// Before each call the program notes it, so that a fault or a call that
// has not returned after a minute is reported with its index and
// arguments. At the end it prints the seed and call count.
// Exit code 0 when every call returned and the last check drew right, 1
// when it did not, 2 on a usage or loading error, 3 on a fault or a hang.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "glide/glide_call_fuzz_table.h"
#include "glide/glide_probe_library.h"

namespace {

using vexa::test::FuzzExport;

constexpr size_t kMaxArgs = 16;
constexpr size_t kPointerSpace = size_t(64) << 20;
// The most a call given a valid pointer may read or write on either side
// of it: a 2048-square region of 32-bit pixels at a 2048-pixel stride.
constexpr size_t kPointerReach = size_t(16) << 20;
constexpr size_t kBlobBytes = size_t(1) << 16;
// Sized counts reach 2048 vertices, each index below 16.
constexpr size_t kMaxIndices = 2049;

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

template <bool Float>
using Slot = std::conditional_t<Float, float, uint64_t>;

template <bool Float>
Slot<Float> Pass(uint64_t value) {
  if constexpr (Float) {
    float f;
    const uint32_t bits = uint32_t(value);
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  } else {
    return value;
  }
}

// The first four arguments travel in integer or float registers by their
// type; the rest in stack slots whose low half holds a float's bits.
template <unsigned Mask>
void CallWithFloats(void* fn, const uint64_t* a) {
  using Fn = void __stdcall(Slot<(Mask & 1) != 0>, Slot<(Mask & 2) != 0>, Slot<(Mask & 4) != 0>,
                            Slot<(Mask & 8) != 0>, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                            uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  reinterpret_cast<Fn*>(fn)(Pass<(Mask & 1) != 0>(a[0]), Pass<(Mask & 2) != 0>(a[1]), Pass<(Mask & 4) != 0>(a[2]),
                            Pass<(Mask & 8) != 0>(a[3]), a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                            a[13], a[14], a[15]);
}

using Caller = void (*)(void*, const uint64_t*);

template <size_t... Masks>
constexpr auto MakeCallers(std::index_sequence<Masks...>) {
  return std::array<Caller, sizeof...(Masks)>{&CallWithFloats<Masks>...};
}
constexpr auto kCallers = MakeCallers(std::make_index_sequence<16>());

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
  }

  bool Ready() const { return m_space != nullptr; }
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
      for (uint64_t value : {uint64_t(0x7FFFFFFF), uint64_t(0x80000000), uint64_t(0xFFFFFFFF)}) {
        Call call;
        call.entry = &entry;
        for (size_t i = 0; entry.kinds[i]; i++)
          call.args[i] = entry.kinds[i] == 'i' ? value : entry.kinds[i] == 'f' ? 0x7FC00000u : 0;
        Run(call);
      }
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
    }
  }

private:
  static bool IsLifecycle(const char* name) {
    static const std::set<std::string> lifecycle = {"grGlideInit", "grGlideShutdown", "grSstOpen", "grSstWinOpen",
                                                    "grSstWinClose"};
    return lifecycle.count(name) != 0;
  }

  uint32_t Below(uint32_t bound) { return uint32_t(m_random() % bound); }

  uint64_t Middle() const { return reinterpret_cast<uint64_t>(m_space + kPointerSpace / sizeof(uint64_t) / 2); }

  void RefillSpace(size_t first, size_t count) {
    const uint64_t middle = Middle();
    for (size_t i = first; i < first + count; i++)
      m_space[i] = middle;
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
        call.args[i] = valid ? Middle() : 0;
        sized |= valid;
        break;
      case 'w': call.args[i] = valid ? reinterpret_cast<uint64_t>(m_window) : 0; break;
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

  void Run(const Call& call) {
    unsigned mask = 0;
    for (size_t i = 0; i < 4 && call.entry->kinds[i]; i++)
      if (call.entry->kinds[i] == 'f')
        mask |= 1u << i;
    void* fn = reinterpret_cast<void*>(GetProcAddress(m_module, call.entry->name));
    g_current = call;
    g_returned = 0;
    InterlockedIncrement(&g_callIndex);
    kCallers[mask](fn, call.args);
    g_returned = 1;
    m_calls++;
    // Outputs written into the buffer may be pointers that went stale
    // (a lock's frame buffer address, say): give the next call a clean one.
    if (std::strchr(call.entry->kinds, 'p')) {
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
  uint32_t m_calls = 0;
};

// The entry points of the library's own whose arguments differ from 2.x.
std::span<const FuzzExport> OwnKinds(const std::string& library) {
  if (library == "glide.dll")
    return vexa::test::kGlide1xOwnCalls;
  if (library == "glide3x.dll")
    return vexa::test::kGlide3xOwnCalls;
  return {};
}

const FuzzExport* FindKinds(std::span<const FuzzExport> table, const std::string& name) {
  for (const FuzzExport& entry : table)
    if (name == entry.name)
      return &entry;
  return nullptr;
}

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
  for (const std::string& name : vexa::test::GlideExportNames(module)) {
    const FuzzExport* entry = FindKinds(OwnKinds(library), name);
    if (!entry)
      entry = FindKinds(vexa::test::kGlideCalls, name);
    if (!entry) {
      std::fprintf(stderr, "no argument kinds for %s\n", name.c_str());
      return 2;
    }
    table.push_back(*entry);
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
  return glide.ReopenClearsAndReadsBack(window) ? 0 : 1;
}
