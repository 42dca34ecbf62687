// What every HUD shader shares: the renderer's push data, signed 16-bit
// pairs, HUD positions and the conversion of linear colour to the target.
#include "../../present/shaders/present_color.glsl"

layout(constant_id = 0) const uint s_color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
layout(constant_id = 1) const bool s_srgb = false;

// Two signed 16-bit values, low half first.
vec2 unpack_u16(uint word) {
  return vec2(float(int(word << 16) >> 16), float(int(word) >> 16));
}

// A HUD position in target pixels: negative components count from the far
// edge of the surface, whose size in HUD units is surface_size / scale.
vec2 hud_position(uint packed_xy, vec2 surface) {
  vec2 pos = unpack_u16(packed_xy);
  return mix(pos, surface + pos, lessThan(pos, vec2(0.0)));
}

vec3 linear_to_output(vec3 rgb) {
  if (s_color_space == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
    return s_srgb ? rgb : linear_to_srgb(rgb);
  if (s_color_space == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT)
    return rgb * SDR_WHITE_NITS / SC_RGB_WHITE_NITS;
  if (s_color_space == VK_COLOR_SPACE_HDR10_ST2084_EXT)
    return nits_to_pq(rec709_to_rec2020 * rgb * SDR_WHITE_NITS);
  return rgb;
}
