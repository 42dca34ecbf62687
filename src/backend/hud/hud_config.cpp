#include "backend/device/options.h"
#include "backend/hud/hud_item_set.h"
#include "util/env.h"

namespace vexa::hud {

// A non-empty environment variable replaces the option's text entirely; the two are not merged.
void HudItemSet::parseConfig(const VexaOptions& options) {
  std::string text = env::getEnvVar("VEXA_HUD");
  parseText(text.empty() ? options.hud : text);
}

}  // namespace vexa::hud
