#pragma once

#include <cstdint>
#include <string>

#include "backend/hud/hud_text_item.h"

namespace vexa::hud {

// "version": the library's name and version.
class HudVersionItem : public HudTextItem {
public:
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;
};

// "devinfo": device name, driver name and driver version, fixed at
// construction.
class HudDeviceInfoItem : public HudTextItem {
public:
  // An empty driver info gives the decoded version major.minor.patch
  // (bits 48-63, 24-47, 0-23).
  HudDeviceInfoItem(std::string deviceName, const std::string& driverName, const std::string& driverInfo,
                    uint64_t driverVersion);

  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  std::string m_deviceName;
  std::string m_driverText;
  std::string m_versionText;
};

// "fps": frames per second over at least half a second, one decimal.
class HudFpsItem : public HudTextItem {
public:
  explicit HudFpsItem(int64_t time) : m_lastUpdate(time) {}

  void update(int64_t time) override;
  HudPos drawTexts(HudTextQueue& text, HudPos position) override;

private:
  uint32_t m_frameCount = 0;
  int64_t m_lastUpdate;
  std::string m_text;
};

}  // namespace vexa::hud
