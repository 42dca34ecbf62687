/*
 * Writes descriptor bytes into sets and clears the gaps between them, mostly with SSE2 stores that
 * bypass the cache. One function is instantiated per common size, two tables map sizes to these
 * functions, and the choosers pick from them or fall back to a routine that takes its size at run
 * time. Streaming stores are weakly ordered, so finishDescriptorStores must run after the last
 * step and before the sets are published.
 */
#include "backend/memory/descriptor_copy_routines.h"

#include <emmintrin.h>

#include <cstring>

namespace vexa {

namespace {

// The branch tests the real address, since a step's offset says nothing about the alignment of the
// set's own start. The source needs no alignment.
void store16(uint8_t* dst, const uint8_t* src) {
  const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), value);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), value);
}

void store4(uint8_t* dst, const uint8_t* src) {
  // Going through memcpy reads the bytes without breaking aliasing rules.
  int value;
  std::memcpy(&value, src, sizeof(value));
  _mm_stream_si32(reinterpret_cast<int*>(dst), value);
}

void zero16(uint8_t* dst) {
  if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), _mm_setzero_si128());
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_setzero_si128());
}

void zero4(uint8_t* dst) {
  _mm_stream_si32(reinterpret_cast<int*>(dst), 0);
}

// 4 and 8 bytes as 4-byte stores, 24 as 16 + 4 + 4, the rest as 16-byte
// stores.
template <uint32_t Size>
void copyFixed(uint8_t* set, const VexaDescriptor* const* descriptors, const VexaDescriptorCopyStep& step) {
  // Size serves as both the bytes copied and the distance to the next descriptor; step.size is not
  // read, and matches because routines are looked up by it.
  uint8_t* dst = set + step.offset;
  for (uint32_t i = 0; i < step.count; i++, dst += Size) {
    const uint8_t* src = descriptors[step.index + i]->raw.data();
    if constexpr (Size % 16 == 0) {
      for (uint32_t at = 0; at < Size; at += 16)
        store16(dst + at, src + at);
    } else if constexpr (Size == 24) {
      // In a run of several, every second element starts 8 bytes off a 16-byte boundary if the
      // first is on one; store16 then takes its unaligned store.
      store16(dst, src);
      store4(dst + 16, src + 16);
      store4(dst + 20, src + 20);
    } else {
      for (uint32_t at = 0; at < Size; at += 4)
        store4(dst + at, src + at);
    }
  }
}

// Clears [end - size, end): the 4- or 8-byte rest at the start, then the
// 16-byte stores ending at the end of the range, where the end is aligned.
void zeroRange(uint8_t* start, uint32_t size) {
  uint8_t* at = start;
  // Bytes beyond a multiple of 4 take ordinary stores, so every size
  // clears exactly its range.
  const uint32_t bytes = size & 3;
  std::memset(at, 0, bytes);
  at += bytes;
  // For size 29, one byte goes through memset, three 4-byte stores clear 12 more, and one 16-byte
  // store clears the rest.
  for (uint32_t i = 0; i < ((size >> 2) & 3); i++, at += 4)
    zero4(at);
  for (uint32_t i = 0; i < size / 16; i++, at += 16)
    zero16(at);
}

template <uint32_t Size>
void zeroFixed(uint8_t* set, const VexaDescriptor* const*, const VexaDescriptorCopyStep& step) {
  zeroRange(set + step.offset, Size);
}

struct FixedRoutine {
  uint32_t size;
  VexaDescriptorCopyRoutine routine;
};

// Sizes not listed, such as a 40-byte copy, make the lookup return null and the chooser take the
// generic routine.
constexpr FixedRoutine FixedCopies[] = {
    {4, copyFixed<4>},     {8, copyFixed<8>},     {16, copyFixed<16>},   {24, copyFixed<24>},   {32, copyFixed<32>},
    {48, copyFixed<48>},   {64, copyFixed<64>},   {96, copyFixed<96>},   {128, copyFixed<128>}, {160, copyFixed<160>},
    {192, copyFixed<192>}, {224, copyFixed<224>}, {256, copyFixed<256>},
};

constexpr FixedRoutine FixedZeros[] = {
    {4, zeroFixed<4>},   {8, zeroFixed<8>},   {12, zeroFixed<12>}, {16, zeroFixed<16>}, {24, zeroFixed<24>},
    {32, zeroFixed<32>}, {40, zeroFixed<40>}, {48, zeroFixed<48>}, {56, zeroFixed<56>}, {64, zeroFixed<64>},
};

// A linear scan is enough, as the plan looks up a routine once per step when it is built, not on
// each assembly.
template <size_t N>
VexaDescriptorCopyRoutine findFixed(const FixedRoutine (&table)[N], uint32_t size) {
  for (const FixedRoutine& entry : table) {
    if (entry.size == size)
      return entry.routine;
  }
  return nullptr;
}

}  // namespace

void descriptorCopyGeneric(uint8_t* set, const VexaDescriptor* const* descriptors, const VexaDescriptorCopyStep& step) {
  for (uint32_t i = 0; i < step.count; i++)
    std::memcpy(set + step.offset + i * step.size, descriptors[step.index + i]->raw.data(), step.size);
}

void descriptorClearPlain(uint8_t* set, const VexaDescriptor* const*, const VexaDescriptorCopyStep& step) {
  std::memset(set + step.offset, 0, step.size);
}

// Serves clears with a suitably aligned end but no table entry, such as 20 or 80 bytes.
void descriptorZeroGeneric(uint8_t* set, const VexaDescriptor* const*, const VexaDescriptorCopyStep& step) {
  zeroRange(set + step.offset, step.size);
}

VexaDescriptorCopyRoutine descriptorCopyFixed(uint32_t size) {
  return findFixed(FixedCopies, size);
}

VexaDescriptorCopyRoutine descriptorZeroFixed(uint32_t size) {
  return findFixed(FixedZeros, size);
}

// For offset 8 the alignment is 8: a size of 8 still gets its fixed routine, while 32 goes to
// memcpy. Offset 0 passes alignment 0 and counts as fully aligned.
VexaDescriptorCopyRoutine chooseDescriptorCopy(uint32_t alignment, uint32_t size) {
  // A run that starts off a 16-byte boundary and is wider than its
  // alignment would put the fixed routines' wide stores across it.
  if (alignment >= 1 && alignment <= 15 && alignment < size)
    return descriptorCopyGeneric;
  VexaDescriptorCopyRoutine fixed = descriptorCopyFixed(size);
  return fixed ? fixed : descriptorCopyGeneric;
}

// With a gap ending at 40 the alignment is 8, so clearing 8 bytes uses the fixed routine and
// clearing 24 uses memset. Unlike for copies, alignment 0 leads to memset here; the plan never
// passes it, as a non-empty gap ends above 0.
VexaDescriptorCopyRoutine chooseDescriptorZero(uint32_t alignment, uint32_t size) {
  if (alignment <= 15 && alignment < size)
    return descriptorClearPlain;
  VexaDescriptorCopyRoutine fixed = size >= 4 && size <= 64 ? descriptorZeroFixed(size) : nullptr;
  return fixed ? fixed : descriptorZeroGeneric;
}

void finishDescriptorStores() {
  // One fence covers all streaming stores made before it on this thread, so calling it once per
  // batch is enough.
  _mm_sfence();
}

}  // namespace vexa
