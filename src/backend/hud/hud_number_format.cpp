/*
 * Formats HUD figures with integer arithmetic, cutting surplus digits instead of rounding.
 */
#include "backend/hud/hud_number_format.h"

namespace vexa::hud {

std::string formatTenths(int64_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string formatSyncs(uint64_t count, uint64_t micros) {
  if (!count)
    return "0";
  // 16,680 microseconds give 16 whole milliseconds and 166 % 10 = 6, so "16.6 ms".
  return std::to_string(count) + " (" + std::to_string(micros / 1000) + "." + std::to_string((micros / 100) % 10) +
         " ms)";
}

std::string formatPadded(uint64_t value, uint32_t width) {
  std::string text = std::to_string(value);
  // A number wider than the field is kept whole.
  if (text.size() < width)
    text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace vexa::hud
