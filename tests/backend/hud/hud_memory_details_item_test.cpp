#include "backend/hud/hud_memory_details_item.h"

#include <gtest/gtest.h>

#include <vector>

#include "hud_draw_fixture.h"
#include "support/win32_env.h"

namespace vexa::hud {
namespace {

using test::HudPixel;

class HudMemoryDetailsTest : public test::HudDrawFixture {
protected:
  HudMemoryDetailsTest() : m_hudEnv("VEXA_HUD", "allocations") {}

  test::ScopedEnv m_hudEnv;
};

TEST_F(HudMemoryDetailsTest, ChunkBarsAndTypeLinesFillTheBottomRightCorner) {
  constexpr uint32_t Width = 800;
  constexpr uint32_t Height = 300;
  // Chunks the map has to show, mapped and not.
  Rc<VexaBuffer> local = makeBuffer(1 << 20, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  Rc<VexaBuffer> mapped = makeBuffer(1 << 20, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  Rc<Hud> hud = Hud::createHud(deviceRef());
  ASSERT_NE(nullptr, dynamic_cast<HudMemoryDetailsItem*>(hud->items().items().at(0).ptr()));
  Rc<VexaImageView> target = makeTarget(Width, Height);
  std::vector<HudPixel> pixels = draw(*hud, *target);

  // Bars are backed by a dark box of three quarters alpha; text and lit
  // pages are brighter. Everything lies right of x = -566 and in the
  // bottom rows.
  uint32_t boxes = 0;
  uint32_t bright = 0;
  for (uint32_t y = 0; y < Height; y++) {
    for (uint32_t x = 0; x < Width; x++) {
      const HudPixel pixel = pixels[y * Width + x];
      if (pixel == HudPixel{0, 0, 0, 0})
        continue;
      ASSERT_GE(x, Width - 566) << x << "," << y;
      ASSERT_GE(y, Height - 200) << x << "," << y;
      boxes += pixel[3] >= 190 && pixel[0] < 80 ? 1 : 0;
      bright += pixel[0] > 200 || pixel[1] > 200 || pixel[2] > 200 ? 1 : 0;
    }
  }
  EXPECT_GT(boxes, 40u);
  EXPECT_GT(bright, 40u);
}

}  // namespace
}  // namespace vexa::hud
