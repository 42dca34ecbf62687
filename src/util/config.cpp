#include "util/config.h"

#include <cfloat>

namespace str {

std::string tolower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = char(c + ('a' - 'A'));
  }
  return text;
}

}  // namespace str

namespace vexa {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The float accumulators are 64-bit; longer digit runs than this overflow them.
constexpr size_t MaxFloatDigits = 19;

}  // namespace

Config::Config(Config&& other) noexcept
: m_options(std::move(other.m_options)) {
  other.m_options.clear();
}

Config& Config::operator=(Config&& other) noexcept {
  if (this != &other) {
    m_options = std::move(other.m_options);
    other.m_options.clear();
  }
  return *this;
}

void Config::setOption(const std::string& name, const std::string& value) {
  m_options.insert_or_assign(name, value);
}

void Config::merge(const Config& other) {
  for (const auto& [name, value] : other.m_options)
    m_options.try_emplace(name, value);
}

std::string Config::getOptionValue(const char* name) const {
  auto entry = m_options.find(name);
  return entry != m_options.end() ? entry->second : std::string();
}

bool Config::parseOptionValue(const std::string& value, std::string& result) {
  result = value;
  return true;
}

bool Config::parseOptionValue(const std::string& value, bool& result) {
  std::string lowered = str::tolower(value);
  if (lowered == "true") {
    result = true;
    return true;
  }
  if (lowered == "false") {
    result = false;
    return true;
  }
  return false;
}

bool Config::parseOptionValue(const std::string& value, int32_t& result) {
  // A text beyond the 32-bit range, or a lone '-', is not a number: wrapping
  // it around would hand readers a value the user never wrote.
  bool negative = !value.empty() && value[0] == '-';
  size_t pos = negative ? 1 : 0;
  if (pos == value.size())
    return false;

  const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
  int64_t magnitude = 0;
  for (; pos < value.size(); pos++) {
    if (!isDigit(value[pos]))
      return false;
    magnitude = magnitude * 10 + (value[pos] - '0');
    if (magnitude > limit)
      return false;
  }
  result = int32_t(negative ? -magnitude : magnitude);
  return true;
}

bool Config::parseOptionValue(const std::string& value, float& result) {
  bool negative = !value.empty() && value[0] == '-';
  size_t pos = negative ? 1 : 0;

  uint64_t intPart = 0;
  uint64_t fracPart = 0;
  uint64_t divisor = 1;
  size_t intDigits = 0;
  size_t fracDigits = 0;
  bool hasDot = false;

  for (; pos < value.size(); pos++) {
    char c = value[pos];
    if (c == '.') {
      if (hasDot || !intDigits)
        return false;
      hasDot = true;
    } else if (!isDigit(c)) {
      return false;
    } else if (!hasDot) {
      if (++intDigits > MaxFloatDigits)
        return false;
      intPart = intPart * 10 + uint64_t(c - '0');
    } else {
      // Fraction digits past the accumulator's reach lie far below float
      // precision; they are accepted and dropped.
      if (fracDigits++ < MaxFloatDigits) {
        fracPart = fracPart * 10 + uint64_t(c - '0');
        divisor *= 10;
      }
    }
  }

  if (!intDigits || (hasDot && !fracDigits))
    return false;

  double magnitude = double(fracPart) / double(divisor) + double(intPart);
  if (!(magnitude <= double(FLT_MAX)))
    return false;

  result = negative ? -float(magnitude) : float(magnitude);
  return true;
}

bool Config::parseOptionValue(const std::string& value, Tristate& result) {
  std::string lowered = str::tolower(value);
  if (lowered == "true")
    result = Tristate::True;
  else if (lowered == "false")
    result = Tristate::False;
  else if (lowered == "auto")
    result = Tristate::Auto;
  else
    return false;
  return true;
}

}  // namespace vexa
