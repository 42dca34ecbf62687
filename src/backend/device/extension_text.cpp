/*
 * Turns names, and space-separated lists of them, into Vulkan extension records; the parser builds
 * each one through makeExtensionRecord.
 */
#include "backend/device/extension_text.h"

#include <algorithm>
#include <cstring>

namespace vexa {

VkExtensionProperties makeExtensionRecord(std::string_view name) {
  VkExtensionProperties record = {};
  const size_t length = std::min(name.size(), sizeof(record.extensionName) - 1);
  std::memcpy(record.extensionName, name.data(), length);
  return record;
}

VexaExtensionList parseExtensionText(std::string_view text) {
  VexaExtensionList result;

  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos)
      end = text.size();

    std::string_view word = text.substr(start, end - start);
    // With no zero in the word, find gives npos and substr keeps all of it; a lone terminator
    // leaves nothing and is skipped.
    word = word.substr(0, word.find('\0'));
    if (!word.empty())
      result.push_back(makeExtensionRecord(word));

    start = end + 1;
  }
  return result;
}

}  // namespace vexa
