#version 460
#extension GL_GOOGLE_include_directive : require

// The graph's rectangle as a four-vertex strip; u.y is 1 at the top edge.
#include "hud_common.glsl"
#include "hud_graph_push.glsl"

layout(location = 0) out vec2 o_coord;

void main() {
  vec2 coord = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
  o_coord = vec2(coord.x, 1.0 - coord.y);
  vec2 surface = vec2(surface_size) / scale;
  vec2 pixel = hud_position(packed_xy, surface) + unpack_u16(packed_wh) * coord;
  gl_Position = vec4(2.0 * pixel / surface - 1.0, 0.0, 1.0);
}
