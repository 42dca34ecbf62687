#pragma once

#include <string>
#include <vector>

#include "backend/device/extension_provider.h"

namespace vexa::test {

// The names of an extension list, in its order, for comparing with a
// literal list.
inline std::vector<std::string> names(const VexaExtensionList& list) {
  std::vector<std::string> result;
  for (const VkExtensionProperties& record : list)
    result.emplace_back(record.extensionName);
  return result;
}

}  // namespace vexa::test
