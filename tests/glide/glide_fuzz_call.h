#pragma once

// Calling any export of a Glide library by its argument kinds
// (glide_call_fuzz_table.h), for the programs that feed the libraries bad
// input. On x86-64 floats travel where a float argument goes, everything
// else as a 64-bit slot; on i686 every argument is a 32-bit stack word,
// pushed and checked by the thunk of glide_checked_call.h.

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "glide/glide_call_fuzz_table.h"
#include "glide/glide_checked_call.h"
#include "glide/glide_probe_library.h"

namespace vexa::test {

constexpr size_t kFuzzMaxArgs = 16;

namespace fuzz_detail {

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
inline constexpr auto kCallers = MakeCallers(std::make_index_sequence<16>());

// The entry points of the library's own whose arguments differ from 2.x.
inline std::span<const FuzzExport> OwnKinds(const std::string& library) {
  if (library == "glide.dll")
    return kGlide1xOwnCalls;
  if (library == "glide3x.dll")
    return kGlide3xOwnCalls;
  return {};
}

inline const FuzzExport* FindKinds(std::span<const FuzzExport> table, const std::string& name) {
  for (const FuzzExport& entry : table)
    if (name == entry.name)
      return &entry;
  return nullptr;
}

}  // namespace fuzz_detail

// The 32-bit stack words of a call's arguments: one each, three for the
// register record passed by value.
inline size_t ArgumentWords(const char* kinds) {
  size_t words = 0;
  for (size_t i = 0; kinds[i]; i++)
    words += kinds[i] == 'r' ? 3 : 1;
  return words;
}

// Calls fn with args[i] as argument i of the kinds given; on i686 with the
// stack misalign bytes below a 16-byte boundary, returning the
// GlideCallFault bits of what the callee broke (0 on x86-64, which has no
// such check).
inline uint32_t CallExport(void* fn, const char* kinds, const uint64_t* args, uint32_t misalign = 0) {
#if defined(__i386__)
  uint32_t words[3 * kFuzzMaxArgs] = {};
  size_t count = 0;
  for (size_t i = 0; kinds[i]; i++)
    for (size_t word = 0; word < (kinds[i] == 'r' ? 3u : 1u); word++)
      words[count++] = uint32_t(args[i]);
  return GlideCheckedCall(fn, words, uint32_t(count), misalign);
#else
  (void)misalign;
  unsigned mask = 0;
  for (size_t i = 0; i < 4 && kinds[i]; i++)
    if (kinds[i] == 'f')
      mask |= 1u << i;
  fuzz_detail::kCallers[mask](fn, args);
  return 0;
#endif
}

// The argument kinds of every export of the library, in its export order;
// false (with the name in missing) when an export has none, or, where the
// name is decorated, kinds of another size than its argument bytes.
inline bool ExportKinds(HMODULE module, const std::string& library, std::vector<FuzzExport>& table,
                        std::string& missing) {
  for (const std::string& exported : GlideExportNames(module)) {
    const std::string name = GlidePlainName(exported);
    const FuzzExport* entry = fuzz_detail::FindKinds(fuzz_detail::OwnKinds(library), name);
    if (!entry)
      entry = fuzz_detail::FindKinds(kGlideCalls, name);
    const uint32_t bytes = GlideArgumentBytes(exported);
    if (!entry || (bytes && bytes != 4 * ArgumentWords(entry->kinds))) {
      missing = exported;
      return false;
    }
    table.push_back(*entry);
  }
  return true;
}

// The extreme integers every integer argument is tried with, floats going
// as NaN and pointers as null.
inline constexpr uint64_t kExtremeIntegers[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
inline constexpr uint64_t kNanBits = 0x7FC00000u;

// Each extreme call of an export, one after another.
template <typename Run>
void ForEachExtremeCall(const FuzzExport& entry, Run&& run) {
  for (const uint64_t value : kExtremeIntegers) {
    uint64_t args[kFuzzMaxArgs] = {};
    for (size_t i = 0; entry.kinds[i]; i++)
      args[i] = entry.kinds[i] == 'i' ? value : entry.kinds[i] == 'f' ? kNanBits : 0;
    run(args);
  }
}

}  // namespace vexa::test
