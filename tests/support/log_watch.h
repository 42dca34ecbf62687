#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/env.h"
#include "util/utf.h"

namespace vexa::test {

// Reads what the library logger appends to its log file from the moment the
// watch is made. tools/wine-test gives each run a fresh TESK_LOG_PATH; the
// logger flushes every line, so the text is there as soon as the call that
// logged it returns.
class LogWatch {
public:
  explicit LogWatch(const char* logName = "glide2x.log") {
    std::string folder = env::getEnvVar("TESK_LOG_PATH");
    if (!folder.empty() && folder != "none") {
      if (folder.back() != '/')
        folder += '/';
      m_path = folder + env::getExeBaseName() + "_" + logName;
    }
    m_start = readAll().size();
  }

  // False outside tools/wine-test, which sets TESK_LOG_PATH.
  bool available() const { return !m_path.empty(); }

  // Everything logged since the watch was made, with plain '\n' line ends.
  std::string text() const {
    std::string all = readAll();
    return all.size() > m_start ? all.substr(m_start) : std::string();
  }

  std::vector<std::string> lines() const {
    std::istringstream stream(text());
    std::vector<std::string> result;
    for (std::string line; std::getline(stream, line);)
      result.push_back(line);
    return result;
  }

  bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

  // How often the text holds the line.
  size_t count(const std::string& line) const {
    const std::string all = text();
    size_t n = 0;
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size()))
      n++;
    return n;
  }

private:
  // The logger writes its file in text mode: CR LF on Windows.
  std::string readAll() const {
    if (m_path.empty())
      return std::string();
    std::ifstream file(str::tows(m_path.c_str()).c_str(), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    std::string text;
    for (char c : content.str()) {
      if (c != '\r')
        text += c;
    }
    return text;
  }

  std::string m_path;
  size_t m_start = 0;
};

}  // namespace vexa::test
