#version 460
#extension GL_GOOGLE_include_directive : require

// A dark box one unit larger than the bar on every side.
#include "hud_common.glsl"
#include "hud_push_data.glsl"
#include "hud_memory_bar.glsl"

layout(location = 0) flat out uint o_active;

void main() {
  draw_info_t bar = bars[gl_InstanceIndex];
  vec2 coord;
  gl_Position = bar_corner(bar, uint(gl_VertexIndex), 1.0, coord);
  o_active = bar.packed_range >> 31;
}
