/*
 * Draws the version, device and frame-rate texts. Each drawTexts places its rows relative to the
 * given position and returns that position moved down past them.
 */
#include "backend/hud/hud_basic_items.h"

#include "backend/hud/hud_number_format.h"

namespace vexa::hud {

namespace {

constexpr uint32_t FpsColor = 0xFF4040FFu;

}  // namespace

HudPos HudVersionItem::drawTexts(HudTextQueue& text, HudPos position) {
  text.drawText(HudRowTextSize, position.x, position.y + 16, HudWhite, "TESK v0.1");
  return {position.x, position.y + 24};
}

HudDeviceInfoItem::HudDeviceInfoItem(std::string deviceName, const std::string& driverName,
                                     const std::string& driverInfo, uint64_t driverVersion)
    : m_deviceName(std::move(deviceName)), m_driverText("Driver:  " + driverName) {
  std::string version = driverInfo;
  if (version.empty()) {
    // For example, a value with 1 in the top 16 bits, 2 in the middle 24 and 3 in the low 24 gives
    // "1.2.3".
    version = std::to_string(driverVersion >> 48) + "." + std::to_string((driverVersion >> 24) & 0xFFFFFFu) + "." +
              std::to_string(driverVersion & 0xFFFFFFu);
  }
  m_versionText = "Version: " + version;
}

HudPos HudDeviceInfoItem::drawTexts(HudTextQueue& text, HudPos position) {
  text.drawText(HudRowTextSize, position.x, position.y + 16, HudWhite, m_deviceName);
  text.drawText(HudRowTextSize, position.x, position.y + 40, HudWhite, m_driverText);
  text.drawText(HudRowTextSize, position.x, position.y + 60, HudWhite, m_versionText);
  return {position.x, position.y + 68};
}

void HudFpsItem::update(int64_t time) {
  m_frameCount++;
  const int64_t elapsed = time - m_lastUpdate;
  // Frames keep adding up until the window is long enough, and the old text stays. It also keeps
  // the divisor below at 500000 or more.
  if (elapsed <= 499'999'999)
    return;
  // Ten times the rate, in integers: 30 frames in 500000000 ns give 300000000 / 500000 = 600,
  // which is 60.0.
  m_text = formatTenths(int64_t(m_frameCount) * 10'000'000 / (elapsed / 1000));
  m_frameCount = 0;
  m_lastUpdate = time;
}

HudPos HudFpsItem::drawTexts(HudTextQueue& text, HudPos position) {
  text.drawText(HudRowTextSize, position.x, position.y + 16, FpsColor, "FPS:");
  text.drawText(HudRowTextSize, position.x + 60, position.y + 16, HudWhite, m_text);
  return {position.x, position.y + 24};
}

}  // namespace vexa::hud
