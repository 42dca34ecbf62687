#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require

// The software cursor drawn over the picture, premultiplied for blending.
#include "present_color.glsl"

layout(constant_id = 0) const uint s_color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
layout(constant_id = 1) const bool s_srgb = false;

layout(set = 0, binding = 0) uniform sampler s_samplers[];
layout(set = 1, binding = 0) uniform texture2D s_texture;

layout(push_constant) uniform present_info_t {
  ivec2 dst_extent;
  ivec2 cursor_offset;
  ivec2 cursor_extent;
  uint sampler_index;
} pc;

layout(location = 0) in vec2 i_texcoord;
layout(location = 0) out vec4 o_color;

vec3 linear_to_output(vec3 rgb) {
  if (s_color_space == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
    return s_srgb ? rgb : linear_to_srgb(rgb);
  if (s_color_space == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT)
    return rgb * SDR_WHITE_NITS / SC_RGB_WHITE_NITS;
  if (s_color_space == VK_COLOR_SPACE_HDR10_ST2084_EXT)
    return nits_to_pq(rec709_to_rec2020 * rgb * SDR_WHITE_NITS);
  return rgb;
}

void main() {
  vec4 color = texture(sampler2D(s_texture, s_samplers[pc.sampler_index]), i_texcoord);
  o_color = vec4(linear_to_output(color.rgb) * color.a, color.a);
}
