#pragma once

// The log file a Glide library writes for a program, for tests that count
// what it holds. A count of nothing proves nothing unless the file is there
// and was written by the library, which logs the loading line as it loads:
// a log that went elsewhere, or by another name, must fail the test, not
// pass it.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace vexa::test {

inline constexpr const char* kLoadingLine = ">>>>>>> LOADING TESK >>>>>>>";

// The folder TESK_LOG_PATH names, with a trailing slash; empty when the log
// goes nowhere (unset, or "none").
inline std::string logFolder() {
  const char* value = std::getenv("TESK_LOG_PATH");
  std::string folder = value ? value : "";
  if (folder.empty() || folder == "none")
    return {};
  if (folder.back() != '/' && folder.back() != '\\')
    folder += '/';
  return folder;
}

struct LibraryLog {
  std::string text;
  // Why the text cannot be counted on; empty when it can.
  std::string fault;
};

inline LibraryLog readLibraryLog(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return {.text = {}, .fault = "no log at " + path};
  std::string text(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
  if (text.find(kLoadingLine) == std::string::npos)
    return {.text = std::move(text), .fault = path + " does not hold \"" + kLoadingLine + "\""};
  return {.text = std::move(text), .fault = {}};
}

}  // namespace vexa::test
