/*
 * Draws text through a HUD into an off-screen target and compares the pixels read back with what
 * the font's distance field and metrics predict. addText queues a string as a HUD item, draw
 * renders it, and glyphBox works out independently where a character must land. The last test
 * looks at resources instead: how many text buffers and pipelines the renderer makes. Items stay
 * in the HUD once added, so tests that loop over cases start each one with a new HUD.
 */
#include "backend/hud/hud_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "backend/hud/hud_font.h"
#include "hud_draw_fixture.h"
#include "support/win32_env.h"

namespace vexa::hud {
namespace {

using test::HudPixel;

// The glyph table starts at the space, code 32, so c must not be below that.
const HudFontGlyph& glyphOf(char c) {
  return BuiltInFont.glyphs[c - 32];
}

// Target pixels covered by the quad of character `index` of a string.
struct PixelBox {
  float x0, y0, x1, y1;

  bool contains(uint32_t x, uint32_t y) const {
    return x + 0.5f >= x0 && x + 0.5f <= x1 && y + 0.5f >= y0 && y + 0.5f <= y1;
  }
};

// Recomputes the quad in HUD units and converts to pixels last. A negative position counts from
// the far edge of the surface divided by scale: x = -20 at scale 2 on a 160 pixel target is 80 -
// 20 = 60 units, or pixel 120. The pen moves by the same advance for each character, so the index
// alone places a glyph.
PixelBox glyphBox(char c, uint32_t index, uint32_t size, HudPos pos, float scale, uint32_t width, uint32_t height) {
  const HudFontGlyph& glyph = glyphOf(c);
  const float surfaceW = width / scale;
  const float surfaceH = height / scale;
  const float px = pos.x < 0 ? surfaceW + pos.x : pos.x;
  const float py = pos.y < 0 ? surfaceH + pos.y : pos.y;
  const float factor = float(size) / BuiltInFont.nominalSize;
  const float left = px + factor * (float(BuiltInFont.advance * index) - glyph.originX);
  const float top = py - factor * glyph.originY;
  return {left * scale, top * scale, (left + factor * glyph.width) * scale, (top + factor * glyph.height) * scale};
}

class HudRendererTest : public test::HudDrawFixture {
protected:
  HudRendererTest() : m_hudEnv("VEXA_HUD", nullptr) {}

  void SetUp() override {
    HudDrawFixture::SetUp();
    // Wrapped before the HUD exists, so that pipelines made while creating it count as well.
    spy().wrap<&F::vkCreateGraphicsPipelines>();
    m_hud = Hud::createHud(deviceRef());
  }

  void TearDown() override {
    // As a member the HUD would otherwise live until the destructor, after the base has torn down.
    m_hud = nullptr;
    HudDrawFixture::TearDown();
  }

  // One item that queues `text` at `pos`.
  void addText(std::string text, HudPos pos, uint32_t size = 32, uint32_t color = 0xFFFFFFFFu) {
    // The lambda copies its captures because the item runs when a frame is drawn, after addText
    // has returned. It draws at the captured pos and passes position on unchanged, so several
    // items do not shift each other.
    m_hud->items().insertItem(~size_t(0), new test::FunctionItem(
                                              [=](VexaCommandList&, const HudPipelineKey&, HudRenderer& renderer,
                                                  HudPos position) {
                                                renderer.drawText(size, pos.x, pos.y, color, text);
                                                return position;
                                              }));
  }

  test::ScopedEnv m_hudEnv;
  Rc<Hud> m_hud;
};

constexpr uint32_t Width = 160;
constexpr uint32_t Height = 96;

TEST_F(HudRendererTest, GlyphPixelsFollowTheDistanceFieldAndNothingElseIsTouched) {
  // At the nominal size and scale 1 a pixel centre samples one texel centre.
  addText("H", {20, 40});
  Rc<VexaImageView> target = makeTarget(Width, Height);
  std::vector<HudPixel> pixels = draw(*m_hud, *target);

  const HudFontGlyph& glyph = glyphOf('H');
  const int32_t left = 20 - glyph.originX;
  const int32_t top = 40 - glyph.originY;
  uint32_t inside = 0;
  for (uint32_t y = 0; y < Height; y++) {
    for (uint32_t x = 0; x < Width; x++) {
      const HudPixel pixel = pixels[y * Width + x];
      // Signed, so that a pixel left of or above the glyph gives a negative offset instead of
      // wrapping to a large one.
      const int32_t tx = int32_t(x) - left;
      const int32_t ty = int32_t(y) - top;
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      if (tx < 0 || ty < 0 || tx >= glyph.width || ty >= glyph.height) {
        ASSERT_EQ((HudPixel{0, 0, 0, 0}), pixel);
        continue;
      }
      // Distances from 39 to 190 belong to the edge and the shadow and are left unchecked.
      const uint8_t distance = BuiltInFont.texels[(glyph.y + ty) * BuiltInFont.textureWidth + glyph.x + tx];
      // Deep inside: white and opaque; beyond the shadow: untouched.
      if (distance >= 191) {
        inside++;
        EXPECT_EQ((HudPixel{255, 255, 255, 255}), pixel);
      } else if (distance <= 38) {
        EXPECT_EQ((HudPixel{0, 0, 0, 0}), pixel);
      }
    }
  }
  // Keeps the test from passing just because no texel reached the threshold.
  EXPECT_GT(inside, 20u);
}

struct PlacementCase {
  const char* name;
  const char* text;
  HudPos pos;
  uint32_t size;
  float scale;
};

const PlacementCase PlacementCases[] = {
    {"top left", "Ag", {8, 40}, 32, 1.0f},
    {"negative x and y count from the far edges", "W", {-30, -10}, 32, 1.0f},
    {"half size", "0|", {10, 30}, 16, 1.0f},
    {"scale 2 doubles the quads", "0|", {10, 30}, 16, 2.0f},
    {"negative at scale 2 counts HUD units", "M", {-20, -6}, 16, 2.0f},
};

TEST_F(HudRendererTest, StringsLandInTheirGlyphQuads) {
  for (const PlacementCase& c : PlacementCases) {
    SCOPED_TRACE(c.name);
    m_hud = Hud::createHud(deviceRef());
    m_hud->setScale(c.scale);
    addText(c.text, c.pos, c.size);
    Rc<VexaImageView> target = makeTarget(Width, Height);
    std::vector<HudPixel> pixels = draw(*m_hud, *target);

    const std::string text = c.text;
    std::vector<uint32_t> lit(text.size());
    uint32_t stray = 0;
    for (uint32_t y = 0; y < Height; y++) {
      for (uint32_t x = 0; x < Width; x++) {
        const HudPixel pixel = pixels[y * Width + x];
        if (pixel == HudPixel{0, 0, 0, 0})
          continue;
        bool covered = false;
        for (uint32_t i = 0; i < text.size(); i++) {
          // Linear filtering reaches half a pixel past the quad edge.
          PixelBox box = glyphBox(text[i], i, c.size, c.pos, c.scale, Width, Height);
          box = {box.x0 - 1, box.y0 - 1, box.x1 + 1, box.y1 + 1};
          if (box.contains(x, y)) {
            covered = true;
            // Only nearly white, opaque pixels count, which leaves out the shadow. The loop goes
            // on after a match: grown boxes can overlap, and a pixel then counts for both
            // characters.
            if (pixel[0] > 250 && pixel[3] > 250)
              lit[i]++;
          }
        }
        stray += covered ? 0 : 1;
      }
    }
    EXPECT_EQ(0u, stray);
    // A ratio of lengths, squared below for the pixel count. Against the nominal size of 32, size
    // 16 at scale 1 gives 0.5, so more than 12 * 0.25 = 3 lit pixels are wanted; at scale 2 the
    // ratio is 1 and the bound 12.
    const float area = c.size * c.scale / BuiltInFont.nominalSize;
    for (uint32_t i = 0; i < text.size(); i++)
      EXPECT_GT(lit[i], uint32_t(12 * area * area)) << text[i];
  }
}

TEST_F(HudRendererTest, CodesWithoutGlyphsDrawNothingButAdvance) {
  // The literal is split because a hex escape takes in all hex digits that follow: \x7fA would be
  // read as one code.
  addText(std::string("A\x01\x7f") + "A", {8, 40});
  Rc<VexaImageView> target = makeTarget(Width, Height);
  std::vector<HudPixel> pixels = draw(*m_hud, *target);

  // Index 3, not 1: the two codes without glyphs still move the pen by one advance each.
  const PixelBox last = glyphBox('A', 3, 32, {8, 40}, 1.0f, Width, Height);
  uint32_t litLast = 0;
  for (uint32_t y = 0; y < Height; y++) {
    for (uint32_t x = 0; x < Width; x++) {
      const HudPixel pixel = pixels[y * Width + x];
      // Between the first A and the pen position of the last nothing shows.
      if (x > uint32_t(8 - glyphOf('A').originX + glyphOf('A').width + 1) && x + 1 < uint32_t(last.x0)) {
        EXPECT_EQ((HudPixel{0, 0, 0, 0}), pixel) << x << "," << y;
      }
      if (last.contains(x, y) && pixel[3] > 250)
        litLast++;
    }
  }
  EXPECT_GT(litLast, 20u);
}

struct ColorCase {
  const char* name;
  VkFormat format;
  float opacity;
  uint32_t color;
  HudPixel deepInside;
};

// Colours are linear and end up sRGB encoded: 0x80 is 128/255 = 0.502, which encodes to 188.
// Opacity 0.1 scales white to 0.1 before encoding, giving 89, while alpha stays linear: 0.1 * 255
// = 25.5, so 26.
const ColorCase ColorCases[] = {
    // The shader encodes for a UNORM target, the format for an sRGB one.
    {"grey into UNORM", VK_FORMAT_R8G8B8A8_UNORM, 1.0f, 0xFF808080u, {188, 188, 188, 255}},
    {"grey into SRGB", VK_FORMAT_R8G8B8A8_SRGB, 1.0f, 0xFF808080u, {188, 188, 188, 255}},
    // Premultiplied, one tenth of the alpha.
    {"opacity 0.1", VK_FORMAT_R8G8B8A8_UNORM, 0.1f, 0xFFFFFFFFu, {89, 89, 89, 26}},
    {"red in the lowest byte", VK_FORMAT_R8G8B8A8_UNORM, 1.0f, 0xFF0000FFu, {255, 0, 0, 255}},
};

TEST_F(HudRendererTest, ColourOpacityAndTargetEncoding) {
  for (const ColorCase& c : ColorCases) {
    SCOPED_TRACE(c.name);
    m_hud = Hud::createHud(deviceRef());
    m_hud->setOpacity(c.opacity);
    addText("H", {20, 40}, 32, c.color);
    Rc<VexaImageView> target = makeTarget(Width, Height, c.format);
    std::vector<HudPixel> pixels = draw(*m_hud, *target);

    const HudFontGlyph& glyph = glyphOf('H');
    uint32_t checked = 0;
    uint8_t maxAlpha = 0;
    for (int32_t ty = 0; ty < glyph.height; ty++) {
      for (int32_t tx = 0; tx < glyph.width; tx++) {
        const HudPixel pixel = pixels[(40 - glyph.originY + ty) * Width + 20 - glyph.originX + tx];
        // Taken over the whole quad before the deep texels are picked out: no pixel, shadow
        // included, may end up more opaque than the inside of the glyph.
        maxAlpha = std::max(maxAlpha, pixel[3]);
        if (BuiltInFont.texels[(glyph.y + ty) * BuiltInFont.textureWidth + glyph.x + tx] < 200)
          continue;
        checked++;
        for (int channel = 0; channel < 4; channel++)
          EXPECT_NEAR(c.deepInside[channel], pixel[channel], 1) << channel;
      }
    }
    EXPECT_GT(checked, 10u);
    EXPECT_NEAR(c.deepInside[3], maxAlpha, 1);
  }
}

TEST_F(HudRendererTest, TextBuffersOfFramesInFlightStayAndIdleOnesAreReused) {
  Rc<VexaImageView> target = makeTarget(Width, Height);
  addText("fps", {8, 20});

  // Two frames in one list: the second must not overwrite the first.
  Rc<VexaCommandList> list = beginList();
  recordHud(*list, *m_hud, *target);
  recordHud(*list, *m_hud, *target);
  finish(list, *target);
  EXPECT_EQ(2u, m_hud->renderer().textBufferCount());

  // The list is finished, so both buffers are idle again and this frame takes one of them instead
  // of adding a third.
  draw(*m_hud, *target);
  EXPECT_EQ(2u, m_hud->renderer().textBufferCount());

  // More text than any buffer holds: the idle small ones go.
  addText(std::string(3000, 'x'), {0, 90}, 1);
  draw(*m_hud, *target);
  EXPECT_EQ(1u, m_hud->renderer().textBufferCount());

  // One pipeline for the one format and colour space.
  EXPECT_EQ(1u, spy().calls<&F::vkCreateGraphicsPipelines>());
}

}  // namespace
}  // namespace vexa::hud
