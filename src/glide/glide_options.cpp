/*
 * Fills the settings from the configuration and turns the card name into a board number. Except
 * for the card, each read passes the member's present value as the fallback, so the defaults stay
 * in the header's initialisers.
 */
#include "glide/glide_options.h"

#include <array>
#include <string_view>

namespace vexa {

namespace {

struct CardName {
  std::string_view name;
  uint8_t card;
};

// Names must be lower case, because the value is lowered before the comparison. Fewer than 11
// entries would still compile and leave empty names with card 0.
constexpr std::array<CardName, 11> kCardNames = {{
    {"auto", 0},
    {"sst-1", 1},
    {"voodoo", 1},
    {"rush", 2},
    {"sst-96", 2},
    {"cvg", 3},
    {"voodoo2", 3},
    {"banshee", 4},
    {"voodoo3", 5},
    {"voodoo4", 6},
    {"voodoo5", 7},
}};

}  // namespace

uint8_t GlideParseCard(const std::string& value) {
  // "Voodoo2" becomes "voodoo2" and gives 3, the same board as "cvg". The whole name has to match;
  // a prefix such as "voodoo" stands for its own row.
  const std::string lowered = str::tolower(value);
  for (const CardName& entry : kCardNames) {
    if (entry.name == lowered)
      return entry.card;
  }
  return 0;
}

GlideOptions::GlideOptions(const Config& config) {
  autoGenMipMaps = config.getOption("glide.autoGenMipMaps", autoGenMipMaps);
  card = GlideParseCard(config.getOption<std::string>("glide.card", "auto"));
  deviceLocalConstantBuffers = config.getOption("glide.deviceLocalConstantBuffers", deviceLocalConstantBuffers);
  deviceReset = config.getOption("glide.deviceReset", deviceReset);
  ignoreGammaCorrection = config.getOption("glide.ignoreGammaCorrection", ignoreGammaCorrection);
  hackNoBlend = config.getOption("glide.hackNoBlend", hackNoBlend);
  hackNoClears = config.getOption("glide.hackNoClears", hackNoClears);
  hackNoDepth = config.getOption("glide.hackNoDepth", hackNoDepth);
  hackNoLFB = config.getOption("glide.hackNoLFB", hackNoLFB);
  hackNoMipMaps = config.getOption("glide.hackNoMipMaps", hackNoMipMaps);
  // A valid vexa.maxFrameRate replaces the Glide value.
  maxFrameRate = config.getOption("glide.maxFrameRate", maxFrameRate);
  // The fallback here is the value just read from glide.maxFrameRate, so the order of the two
  // reads decides which key wins.
  maxFrameRate = config.getOption("vexa.maxFrameRate", maxFrameRate);
  multithread = config.getOption("glide.multithread", multithread);
  presentInterval = config.getOption("glide.presentInterval", presentInterval);
  useMonitorResolution = config.getOption("glide.useMonitorResolution", useMonitorResolution);
}

}  // namespace vexa
