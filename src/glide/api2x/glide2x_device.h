#pragma once

#include <utility>

#include "glide/glide_device.h"
#include "glide/glide_device_slot.h"
#include "glide/glide_export_guard.h"

namespace vexa {

// The device of the library these entry points are linked into, made for
// that library's Glide generation; each creation goes through its Create.
GlideDeviceSlot& Glide2xSlot();

// Runs fn with the device. Without a device, or when fn throws, the export
// answers `failure`.
template <typename R, typename Fn>
R Glide2xWithDevice(const char* exportName, R failure, Fn&& fn) noexcept {
  GlideDevice* device = Glide2xSlot().Get();
  if (!device)
    return failure;
  return GlideGuarded(exportName, failure, [&] { return std::forward<Fn>(fn)(*device); });
}

template <typename Fn>
void Glide2xWithDevice(const char* exportName, Fn&& fn) noexcept {
  GlideDevice* device = Glide2xSlot().Get();
  if (!device)
    return;
  GlideGuarded(exportName, [&] { std::forward<Fn>(fn)(*device); });
}

}  // namespace vexa
