// The line grammar shared by vexa.conf and VEXA_CONFIG: "[exe name]" section
// headers and "key = value" options. There is no error reporting: a line
// that does not fit is skipped, so one typo never costs the user the rest.
#include "util/config.h"

namespace vexa {

namespace {

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool isKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

size_t skipWhitespace(const std::string& line, size_t pos) {
  while (pos < line.size() && isWhitespace(line[pos]))
    pos++;
  return pos;
}

// The name between '[' and the last ']' of the line, blanks included; a
// header without room for a name yields the empty name.
std::string parseSectionName(const std::string& line, size_t open) {
  size_t close = line.rfind(']');
  if (close == std::string::npos || close < open + 2)
    return std::string();
  return line.substr(open + 1, close - open - 1);
}

// Double quotes toggle a mode in which whitespace belongs to the value; the
// quotes themselves are dropped and an unclosed quote runs to the line end.
std::string parseValue(const std::string& line, size_t pos) {
  std::string value;
  bool quoted = false;
  for (; pos < line.size(); pos++) {
    char c = line[pos];
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && isWhitespace(c))
      break;
    else
      value += c;
  }
  return value;
}

}  // namespace

void Config::parseUserConfigLine(Config& config, bool& active, const std::string& line,
                                 const std::string& exeName) {
  size_t pos = skipWhitespace(line, 0);
  if (pos == line.size())
    return;

  if (line[pos] == '[') {
    // An unnamed section must not select an executable whose name could not
    // be read: its options were meant for some other program.
    std::string section = parseSectionName(line, pos);
    active = !section.empty() && section == exeName;
    return;
  }

  size_t keyEnd = pos;
  while (keyEnd < line.size() && isKeyChar(line[keyEnd]))
    keyEnd++;
  if (keyEnd == line.size())
    return;

  size_t equals = skipWhitespace(line, keyEnd);
  if (equals == line.size() || line[equals] != '=')
    return;

  std::string value = parseValue(line, skipWhitespace(line, equals + 1));
  if (active)
    config.setOption(line.substr(pos, keyEnd - pos), value);
}

void Config::parseUserConfigList(Config& config, const std::string& list, const std::string& exeName) {
  bool active = true;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(';', begin);
    if (end == std::string::npos)
      end = list.size();
    if (end > begin)
      parseUserConfigLine(config, active, list.substr(begin, end - begin), exeName);
    begin = end + 1;
  }
}

}  // namespace vexa
