#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require

// Distance-field text with a dark outline: coverage from a wider shadow
// term, colour from black at the outline to the text colour inside.
#include "hud_common.glsl"
#include "hud_push_data.glsl"

layout(set = 0, binding = 0) uniform sampler s_samplers[];
layout(set = 1, binding = 3) uniform texture2D s_font;

layout(location = 0) in vec2 v_texcoord;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 o_color;

// The field spans this many texels across the outline.
const float DISTANCE_RANGE = 5.0;

float sample_alpha(float bias, float range) {
  float d = textureLod(sampler2D(s_font, s_samplers[samplerIndex]), v_texcoord, 0.0).r;
  vec2 w = fwidth(v_texcoord);
  return clamp((d + bias - 0.5) * (range / w.x + range / w.y) + 0.5, 0.0, 1.0);
}

void main() {
  float inner = sample_alpha(0.0, DISTANCE_RANGE);
  float shadow = sample_alpha(0.3, DISTANCE_RANGE);
  vec3 rgb = mix(vec3(0.0), v_color.rgb, inner);
  float alpha = shadow * v_color.a * opacity;
  o_color = vec4(linear_to_output(rgb * alpha), alpha);
}
