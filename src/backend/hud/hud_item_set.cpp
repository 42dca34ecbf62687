/*
 * Turns the configuration text into a set of keys and a map of options, then runs the items built
 * from them. parseText has to come before isEnabled, getOption and readHudOptions, which only read
 * what it stored. When drawing, each item's returned position feeds the next, so list order is
 * also screen order.
 */
#include "backend/hud/hud_item_set.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vexa::hud {

void HudItemSet::parseText(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = std::min(text.find(',', pos), text.size());
    // The search for '=' can run past this entry, so it counts only when it lies before the comma.
    // In "fps,scale=2" the first pass finds the comma at 3 and '=' at 9, which makes "fps" a key;
    // the second makes "2" the value of "scale".
    size_t eq = text.find('=', pos);
    if (eq < comma)
      m_options.try_emplace(text.substr(pos, eq - pos), text.substr(eq + 1, comma - eq - 1));
    else
      m_keys.insert(text.substr(pos, comma - pos));
    pos = comma + 1;
  }

  if (m_keys.contains("full"))
    m_enableAll = true;
  if (m_keys.contains("1")) {
    m_keys.insert("devinfo");
    m_keys.insert("fps");
  }
}

const std::string* HudItemSet::getOption(const std::string& name) const {
  auto entry = m_options.find(name);
  return entry != m_options.end() ? &entry->second : nullptr;
}

void HudItemSet::insertItem(size_t index, Rc<HudItem> item) {
  // An index past the end is clamped, so SIZE_MAX appends.
  m_items.insert(m_items.begin() + std::min(index, m_items.size()), std::move(item));
}

void HudItemSet::update(int64_t time) {
  for (const Rc<HudItem>& item : m_items)
    item->update(time);
}

void HudItemSet::render(VexaCommandList& cmdList, const HudPipelineKey& key, const HudOptions& options,
                        HudRenderer& renderer) {
  HudPos position = {.x = 8, .y = 8};
  for (const Rc<HudItem>& item : m_items)
    position = item->render(cmdList, key, options, renderer, position);
}

void HudItemSet::parseFloatOption(const std::string& value, float& result) {
  const char* begin = value.c_str();
  char* end = nullptr;
  float number = std::strtof(begin, &end);
  // NaN would otherwise pass both clamps and reach the HUD geometry.
  if (end != begin && std::isfinite(number))
    result = number;
}

namespace {

float readClampedOption(const HudItemSet& items, const char* name, float low, float high) {
  float value = 1.0f;
  if (const std::string* text = items.getOption(name))
    HudItemSet::parseFloatOption(*text, value);
  // Out-of-range numbers are pulled to the nearest limit: "scale=9" gives 4.0.
  return std::clamp(value, low, high);
}

}  // namespace

HudOptions readHudOptions(const HudItemSet& items) {
  return {
      .scale = readClampedOption(items, "scale", 0.25f, 4.0f),
      .opacity = readClampedOption(items, "opacity", 0.1f, 1.0f),
  };
}

}  // namespace vexa::hud
