#pragma once

#include <string_view>

#include "backend/device/extension_provider.h"

namespace vexa {

// A record as the providers make it: the name cut to 255 characters in a
// zero-filled field, specVersion 0 (the providers know no versions).
VkExtensionProperties makeExtensionRecord(std::string_view name);

// The space-separated extension list that VR and XR runtimes hand out, made
// of exactly the bytes they counted. Each name is cut at its first zero, so
// a counted terminating zero leaves the last name intact. Empty names
// (doubled, leading or trailing blanks, a lone terminator) give no record:
// an empty name would make instance or device creation fail.
VexaExtensionList parseExtensionText(std::string_view text);

}  // namespace vexa
