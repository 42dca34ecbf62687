#pragma once

// What a call records, command by command, through the stream's record
// observer: the names the device gives its commands, "?" for one it
// records without a name.

#include <algorithm>
#include <string>
#include <vector>

#include "glide/glide_device.h"

namespace vexa::test {

// Flush commands are left out: the flush tracker adds them when it likes.
template <typename Fn>
std::vector<std::string> recordedNames(GlideDevice& device, Fn&& fn) {
  std::vector<std::string> names;
  device.SetRecordObserver([&names](const char* name) {
    const std::string text = name ? name : "?";
    if (text != "flush")
      names.push_back(text);
  });
  fn();
  device.SetRecordObserver(nullptr);
  return names;
}

inline size_t countOf(const std::vector<std::string>& names, const std::string& name) {
  return size_t(std::count(names.begin(), names.end(), name));
}

}  // namespace vexa::test
