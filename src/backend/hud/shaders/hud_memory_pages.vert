#version 460
#extension GL_GOOGLE_include_directive : require

// The bar itself; the fragment shader finds the pages under each pixel.
#include "hud_common.glsl"
#include "hud_push_data.glsl"
#include "hud_memory_bar.glsl"

layout(location = 0) out vec2 o_coord;
layout(location = 1) flat out uint o_color;
layout(location = 2) flat out uint o_first_word;
layout(location = 3) flat out uint o_page_count;

void main() {
  draw_info_t bar = bars[gl_InstanceIndex];
  gl_Position = bar_corner(bar, uint(gl_VertexIndex), 0.0, o_coord);
  o_color = bar.color;
  o_first_word = bar.packed_range & 0xFFFFu;
  o_page_count = (bar.packed_range >> 16) & 0x7FFFu;
}
