#include "util/utf.h"

#include <cstring>

namespace str {

namespace {

bool isContinuation(char byte) {
  return (static_cast<uint8_t>(byte) & 0xC0) == 0x80;
}

bool isHighSurrogate(uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Two passes: the first counts, so the result is allocated once at its exact
// size, the second fills it.
template <typename Dst, typename Src>
std::basic_string<Dst> convert(const Src* begin, const Src* end) {
  std::basic_string<Dst> result(transcode<Dst>(nullptr, 0, begin, end), Dst(0));
  transcode(result.data(), result.size(), begin, end);
  return result;
}

}  // namespace

const char* decodeUtf8(const char* begin, const char* end, uint32_t& codePoint) {
  const uint8_t lead = static_cast<uint8_t>(*begin);
  if (lead < 0x80) {
    codePoint = lead;
    return begin + 1;
  }

  if (lead < 0xC0) {
    // A run of stray continuation bytes is one broken character.
    codePoint = ReplacementChar;
    do
      ++begin;
    while (begin < end && isContinuation(*begin));
    return begin;
  }

  // 0xF8 and up start no sequence; anything after them is left to decode
  // on its own.
  if (lead >= 0xF8) {
    codePoint = ReplacementChar;
    return begin + 1;
  }

  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  uint32_t value = lead & (0x7Fu >> length);
  const char* pos = begin + 1;
  for (size_t i = 1; i < length; ++i, ++pos) {
    // A sequence cut short by the end or by a byte that is no continuation
    // becomes one '?'; the interrupting byte starts the next character.
    if (pos == end || !isContinuation(*pos)) {
      codePoint = ReplacementChar;
      return pos;
    }
    value = (value << 6) | (static_cast<uint8_t>(*pos) & 0x3F);
  }

  // Overlong forms would let "/" or NUL hide behind other bytes.
  static constexpr uint32_t MinValue[] = {0, 0, 0x80, 0x800, 0x10000};
  codePoint = value < MinValue[length] ? ReplacementChar : value;
  return pos;
}

const WideChar* decodeUtf16(const WideChar* begin, const WideChar* end, uint32_t& codePoint) {
  const uint32_t unit = static_cast<uint16_t>(begin[0]);
  if (!isHighSurrogate(unit) && !isLowSurrogate(unit)) {
    codePoint = unit;
    return begin + 1;
  }

  if (isHighSurrogate(unit) && begin + 1 < end) {
    const uint32_t low = static_cast<uint16_t>(begin[1]);
    if (isLowSurrogate(low)) {
      codePoint = (((unit & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
      return begin + 2;
    }
  }

  // An unpaired surrogate; a unit after a lone high surrogate is its own
  // character.
  codePoint = ReplacementChar;
  return begin + 1;
}

const uint32_t* decodeUtf32(const uint32_t* begin, const uint32_t* end, uint32_t& codePoint) {
  codePoint = *begin;
  return begin + 1;
}

size_t encodeUtf8(char* out, const char* end, uint32_t codePoint) {
  const size_t length = codePoint < 0x80      ? 1
                        : codePoint < 0x800   ? 2
                        : codePoint < 0x10000 ? 3
                        : codePoint <= 0x1FFFFF ? 4
                                                : 0;
  if (!length || !out)
    return length;
  if (static_cast<size_t>(end - out) < length)
    return 0;

  static constexpr uint8_t LeadBits[] = {0, 0, 0xC0, 0xE0, 0xF0};
  out[0] = static_cast<char>(LeadBits[length] | (codePoint >> (6 * (length - 1))));
  for (size_t i = 1; i < length; ++i)
    out[i] = static_cast<char>(0x80 | ((codePoint >> (6 * (length - 1 - i))) & 0x3F));
  return length;
}

size_t encodeUtf16(WideChar* out, const WideChar* end, uint32_t codePoint) {
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
    return 0;

  const size_t length = codePoint <= 0xFFFF ? 1 : 2;
  if (!out)
    return length;
  if (static_cast<size_t>(end - out) < length)
    return 0;

  if (length == 1) {
    out[0] = static_cast<WideChar>(codePoint);
  } else {
    out[0] = static_cast<WideChar>(0xD800 + ((codePoint - 0x10000) >> 10));
    out[1] = static_cast<WideChar>(0xDC00 + (codePoint & 0x3FF));
  }
  return length;
}

size_t encodeUtf32(uint32_t* out, const uint32_t* end, uint32_t codePoint) {
  if (!out)
    return 1;
  if (out == end)
    return 0;
  *out = codePoint;
  return 1;
}

WideString tows(const char* text) {
  return convert<WideChar>(text, text + std::strlen(text));
}

std::string fromws(const WideChar* text) {
  return convert<char>(text, text + std::char_traits<WideChar>::length(text));
}

}  // namespace str
