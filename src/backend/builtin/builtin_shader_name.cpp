#include "backend/builtin/builtin_shader_name.h"

#include <string_view>

#include "util/format.h"

namespace vexa {

namespace {

// A fixed-length cut would throw on the short decimal form of an unnamed
// value, so the prefix goes only when it is there.
std::string stripPrefix(std::string printed, std::string_view prefix) {
  if (printed.starts_with(prefix))
    printed.erase(0, prefix.size());
  for (char& c : printed) {
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  }
  return printed;
}

}  // namespace

std::string getShaderNamePart(VkImageViewType viewType) {
  return stripPrefix(str::format(viewType), "VK_IMAGE_VIEW_TYPE_");
}

std::string getShaderNamePart(VkFormat format) {
  return stripPrefix(str::format(format), "VK_FORMAT_");
}

}  // namespace vexa
