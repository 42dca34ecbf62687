#pragma once

// The draw fixture with a triangle of red, green and blue vertices bound
// through the per-vertex colour shaders; its centroid (32.5, 24.5) is the
// centre of pixel (32, 24).

#include "context_draw_colour_frag.h"
#include "context_draw_colour_vert.h"
#include "context_draw_fixture.h"

namespace vexa::test {

struct ColouredVertex {
  float x, y;
  float rgba[4];
};

// Pixel coordinates to clip space of the 64x64 target.
inline ColouredVertex vertexAt(float px, float py, float r, float g, float b) {
  return {px / 32.0f - 1.0f, py / 32.0f - 1.0f, {r, g, b, 1.0f}};
}

class ContextColourDrawTest : public ContextDrawTest {
protected:
  void SetUp() override {
    ContextDrawTest::SetUp();
    if (HasFatalFailure())
      return;
    // Centroid (32.5, 24.5): the centre of pixel (32, 24).
    const ColouredVertex triangle[3] = {vertexAt(8.5f, 8.5f, 1, 0, 0), vertexAt(56.5f, 8.5f, 0, 1, 0),
                                        vertexAt(32.5f, 56.5f, 0, 0, 1)};
    m_vertices = hostBuffer(sizeof(triangle), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, triangle);
    bindTargetState();
    context().bindShader(VK_SHADER_STAGE_VERTEX_BIT,
                         shader(context_draw_colour_vert, sizeof(context_draw_colour_vert), "colour vertex shader"));
    context().bindShader(VK_SHADER_STAGE_FRAGMENT_BIT, shader(context_draw_colour_frag,
                                                              sizeof(context_draw_colour_frag), "colour fragment"));
    const uint32_t attributes[2] = {VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32_SFLOAT, 0)->bits,
                                    VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8)->bits};
    const uint32_t binding =
        VexaVertexBinding::pack(0, sizeof(ColouredVertex), VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits;
    context().setInputLayout(2, attributes, 1, &binding);
    context().bindVertexBuffer(0, {m_vertices, 0, sizeof(triangle)}, sizeof(ColouredVertex));
  }

  void TearDown() override {
    m_cover = nullptr;
    m_vertices = nullptr;
    ContextDrawTest::TearDown();
  }

  // One triangle in orange over the whole of any target up to 64 x 64,
  // drawn through the viewport record.
  void drawCover(const VexaViewportRecord& viewport) {
    const ColouredVertex cover[3] = {vertexAt(-64, -64, 1, 0.5f, 0), vertexAt(192, -64, 1, 0.5f, 0),
                                     vertexAt(-64, 192, 1, 0.5f, 0)};
    m_cover = hostBuffer(sizeof(cover), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, cover);
    context().bindVertexBuffer(0, {m_cover, 0, sizeof(cover)}, sizeof(ColouredVertex));
    context().setViewports(1, &viewport);
    const VkDrawIndirectCommand draw = {3, 1, 0, 0};
    context().draw(1, &draw);
  }

  Rc<VexaBuffer> m_vertices;
  Rc<VexaBuffer> m_cover;
};

}  // namespace vexa::test
