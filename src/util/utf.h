#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Text is UTF-8 inside the system and UTF-16 only at Win32 calls. The codecs
// are lenient: bad input never fails a conversion, the offending units
// become '?' and everything around them decodes as usual.
namespace str {

// The UTF-16 unit: wchar_t at Win32 calls; on other systems, where wchar_t
// is 32 bits wide, char16_t, so the same code can be built and tested there.
#ifdef _WIN32
using WideChar = wchar_t;
static_assert(sizeof(wchar_t) == 2, "Win32 wide strings hold UTF-16 units");
#else
using WideChar = char16_t;
#endif
using WideString = std::basic_string<WideChar>;

// What an invalid or unterminated sequence decodes to.
inline constexpr uint32_t ReplacementChar = '?';

// Each decoder needs begin < end. It stores one code point and returns the
// position after the units it consumed: at least one, and never a valid
// unit that follows a broken sequence.
const char* decodeUtf8(const char* begin, const char* end, uint32_t& codePoint);
const WideChar* decodeUtf16(const WideChar* begin, const WideChar* end, uint32_t& codePoint);
const uint32_t* decodeUtf32(const uint32_t* begin, const uint32_t* end, uint32_t& codePoint);

// Each encoder returns the number of units the code point needs and writes
// them only when out is non-null and all of them fit before end. 0 means
// that the code point cannot be encoded, or does not fit, and nothing was
// written. A null out only counts.
size_t encodeUtf8(char* out, const char* end, uint32_t codePoint);
size_t encodeUtf16(WideChar* out, const WideChar* end, uint32_t codePoint);
size_t encodeUtf32(uint32_t* out, const uint32_t* end, uint32_t codePoint);

namespace detail {

inline const char* decode(const char* begin, const char* end, uint32_t& codePoint) {
  return decodeUtf8(begin, end, codePoint);
}

inline const WideChar* decode(const WideChar* begin, const WideChar* end, uint32_t& codePoint) {
  return decodeUtf16(begin, end, codePoint);
}

inline const uint32_t* decode(const uint32_t* begin, const uint32_t* end, uint32_t& codePoint) {
  return decodeUtf32(begin, end, codePoint);
}

inline size_t encode(char* out, const char* end, uint32_t codePoint) {
  return encodeUtf8(out, end, codePoint);
}

inline size_t encode(WideChar* out, const WideChar* end, uint32_t codePoint) {
  return encodeUtf16(out, end, codePoint);
}

inline size_t encode(uint32_t* out, const uint32_t* end, uint32_t codePoint) {
  return encodeUtf32(out, end, codePoint);
}

}  // namespace detail

// Converts [src, srcEnd) into dst, which has room for dstLength units, and
// returns the number of units written; the caller adds any terminator. A
// character that does not fit is left out and conversion goes on, so a later
// shorter one may still use the room left; nothing is written past the limit.
// A NUL character is written and ends the conversion. With a null dst the
// loop only counts the units the whole input needs.
template <typename Dst, typename Src>
size_t transcode(Dst* dst, size_t dstLength, const Src* src, const Src* srcEnd) {
  const Dst* dstEnd = dst ? dst + dstLength : nullptr;
  size_t total = 0;
  while (src < srcEnd) {
    uint32_t codePoint = 0;
    src = detail::decode(src, srcEnd, codePoint);
    total += detail::encode(dst ? dst + total : nullptr, dstEnd, codePoint);
    if (codePoint == 0)
      break;
  }
  return total;
}

// UTF-8 to UTF-16 for Win32 calls. Code points that UTF-16 cannot carry
// (surrogate values, values above U+10FFFF) are left out.
WideString tows(const char* text);

// UTF-16 from Win32 to UTF-8.
std::string fromws(const WideChar* text);

}  // namespace str
