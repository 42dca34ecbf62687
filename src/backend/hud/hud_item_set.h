#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backend/hud/hud_item.h"

namespace vexa {
struct VexaOptions;
}

namespace vexa::hud {

// What the user asked the HUD to show (VEXA_HUD or vexa.hud) and the items
// made from it, updated and drawn in list order.
class HudItemSet {
public:
  // The text is VEXA_HUD, or the device's vexa.hud when the variable is
  // unset or empty.
  void parseConfig(const VexaOptions& options);

  // Comma-separated keys and name=value options. Keys and names are exact
  // byte strings; the first value of a name wins.
  void parseText(const std::string& text);

  bool isEnabled(const std::string& key) const { return m_enableAll || m_keys.contains(key); }

  // The option's value, or null when the configuration does not name it.
  const std::string* getOption(const std::string& name) const;

  void insertItem(size_t index, Rc<HudItem> item);

  bool empty() const { return m_items.empty(); }
  const std::vector<Rc<HudItem>>& items() const { return m_items; }

  // time: perf_clock nanoseconds of this frame, the same for every item.
  void update(int64_t time);

  // The first item starts at (8, 8), each further one where the previous
  // one ended.
  void render(VexaCommandList& cmdList, const HudPipelineKey& key, const HudOptions& options,
              HudRenderer& renderer);

  // The standard string-to-float reading (leading blanks skipped, longest
  // number taken, the rest ignored). Text without a number, and a number
  // that is not finite ("nan", "inf", an overflow), leave result unchanged.
  static void parseFloatOption(const std::string& value, float& result);

private:
  bool m_enableAll = false;
  std::unordered_set<std::string> m_keys;
  std::unordered_map<std::string, std::string> m_options;
  std::vector<Rc<HudItem>> m_items;
};

// Scale (0.25 to 4.0) and opacity (0.1 to 1.0) from the "scale" and
// "opacity" options; 1.0 where an option is absent or not a number.
HudOptions readHudOptions(const HudItemSet& items);

}  // namespace vexa::hud
