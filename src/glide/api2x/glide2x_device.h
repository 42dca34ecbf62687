#pragma once

#include <utility>

#include "glide/glide_device.h"
#include "glide/glide_device_slot.h"
#include "glide/glide_export_guard.h"

namespace vexa {

// The device of the library these entry points are linked into, made for
// that library's Glide generation; each creation goes through its Create.
GlideDeviceSlot& Glide2xSlot();

// Writes a version text of up to 78 characters into the game's 80-byte
// buffer as grGlideGetVersion does: 79 bytes, zero-filled; null does nothing.
void GlideWriteVersion(char* buffer, const char* version);

// Runs fn with the device, counted as inside it (see GlideDeviceSlot::Entry),
// and, with glide.multithread on, holding the device lock for the whole
// export: a game may set state on one thread while another draws, saves or
// restores, and a setter changing the vertex layout or a texture unit under
// them would tear what they read. Without a device, or when fn throws, the
// export answers `failure`.
template <typename R, typename Fn>
R Glide2xWithDevice(const char* exportName, R failure, Fn&& fn) noexcept {
  const GlideDeviceSlot::Entry entry(Glide2xSlot());
  GlideDevice* device = entry.Device();
  if (!device)
    return failure;
  const GlideDeviceLock lock = device->Lock();
  return GlideGuarded(exportName, failure, [&] { return std::forward<Fn>(fn)(*device); });
}

template <typename Fn>
void Glide2xWithDevice(const char* exportName, Fn&& fn) noexcept {
  const GlideDeviceSlot::Entry entry(Glide2xSlot());
  GlideDevice* device = entry.Device();
  if (!device)
    return;
  const GlideDeviceLock lock = device->Lock();
  GlideGuarded(exportName, [&] { std::forward<Fn>(fn)(*device); });
}

}  // namespace vexa
