#pragma once

#include <type_traits>
#include <utility>

namespace vexa {

// Logs an exception that reached an export; the export then answers with its
// failure value, since nothing may unwind into a game.
void GlideLogExportException(const char* exportName);

// Runs fn; when it throws, logs and returns `failure` instead.
template <typename R, typename Fn>
R GlideGuarded(const char* exportName, R failure, Fn&& fn) noexcept {
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    GlideLogExportException(exportName);
    return failure;
  }
}

template <typename Fn>
void GlideGuarded(const char* exportName, Fn&& fn) noexcept {
  try {
    std::forward<Fn>(fn)();
  } catch (...) {
    GlideLogExportException(exportName);
  }
}

}  // namespace vexa
