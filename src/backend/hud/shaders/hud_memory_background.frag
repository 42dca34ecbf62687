#version 460
#extension GL_GOOGLE_include_directive : require

// Inactive chunks get diagonal stripes.
#include "hud_common.glsl"
#include "hud_push_data.glsl"

layout(location = 0) flat in uint i_active;
layout(location = 0) out vec4 o_color;

void main() {
  vec4 color = vec4(0.0, 0.0, 0.0, 0.75);
  uvec2 pixel = uvec2(gl_FragCoord.xy);
  if (i_active == 0u && ((pixel.x + pixel.y) & 7u) < 2u)
    color.rgb = vec3(0.25);
  color.a *= opacity;
  o_color = vec4(linear_to_output(color.rgb * color.a), color.a);
}
