#pragma once

#include <cstdint>

#include "util/config.h"

namespace vexa {

// The front end's settings, read once when the device is made; a later
// change of the configuration does not reach an existing device.
struct GlideOptions {
  GlideOptions() = default;
  explicit GlideOptions(const Config& config);

  bool autoGenMipMaps = false;
  uint8_t card = 0;  // 0 automatic, 1-7 a row of the board table
  Tristate deviceLocalConstantBuffers = Tristate::Auto;
  bool deviceReset = true;
  bool ignoreGammaCorrection = false;
  bool hackNoBlend = false;
  bool hackNoClears = false;
  bool hackNoDepth = false;
  bool hackNoLFB = false;
  bool hackNoMipMaps = false;
  int32_t presentInterval = -1;  // below 0: the game's sync interval
  int32_t maxFrameRate = 0;
  bool multithread = false;
  bool useMonitorResolution = false;
};

// The board number of a glide.card value: 0 for "auto" and anything unknown.
uint8_t GlideParseCard(const std::string& value);

}  // namespace vexa
