#pragma once

// Calls a __stdcall entry point of a 32-bit Glide library the way a game's
// compiled code does, pushing its 32-bit argument words, and checks what
// the convention asks of the callee: that it removed exactly the
// arguments, and kept EBX, ESI, EDI and EBP and a clear direction flag.
// Games compiled against 3dfx's headers rely on each of these; a breach
// shows as a crash or corruption far from the call. i686 builds only.

#include <cstdint>
#include <string>

namespace vexa::test {

enum GlideCallFault : uint32_t {
  kGlideCallStack = 1,
  kGlideCallEbx = 2,
  kGlideCallEsi = 4,
  kGlideCallEdi = 8,
  kGlideCallEbp = 16,
  kGlideCallDirection = 32,
};

// The faults of a fault mask in words, empty for none.
inline std::string DescribeCallFaults(uint32_t faults) {
  static constexpr const char* kNames[] = {"stack pointer", "EBX", "ESI", "EDI", "EBP", "direction flag"};
  std::string text;
  for (uint32_t bit = 0; bit < 6; bit++)
    if (faults & (1u << bit))
      text += (text.empty() ? "" : ", ") + std::string(kNames[bit]);
  return text;
}

}  // namespace vexa::test

#if defined(__i386__)
// Calls fn with count words (the first word the first argument) on a stack
// misalign bytes (0, 4, 8 or 12) below a 16-byte boundary, and returns the
// GlideCallFault bits of what it did wrong. The caller's stack pointer is
// kept in one static slot while the callee runs, so calls come from one
// thread at a time and not from inside a callee.
extern "C" uint32_t GlideCheckedCall(const void* fn, const uint32_t* words, uint32_t count, uint32_t misalign);
#endif
