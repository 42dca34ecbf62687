// The swap-chain blit: reads the source rectangle, brings it into linear
// scRGB, composites HUD and cursor there, applies the gamma ramp and encodes
// for the destination. The including file picks the variant with
// BLIT_MULTISAMPLED and BLIT_SCALED.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_nonuniform_qualifier : require

#include "present_color.glsl"

layout(constant_id = 0) const uint c_samples = 1u;
layout(constant_id = 1) const bool c_gamma = false;
layout(constant_id = 2) const uint c_src_color_space = VK_COLOR_SPACE_PASS_THROUGH_EXT;
layout(constant_id = 3) const bool c_src_is_srgb = false;
layout(constant_id = 4) const uint c_dst_color_space = VK_COLOR_SPACE_PASS_THROUGH_EXT;
layout(constant_id = 5) const bool c_dst_is_srgb = false;
layout(constant_id = 6) const bool c_composite_hud = false;
layout(constant_id = 7) const bool c_composite_cursor = false;

layout(set = 0, binding = 0) uniform sampler s_samplers[];

layout(set = 1, binding = 0) uniform texture2D s_image;
layout(set = 1, binding = 0) uniform texture2DMS s_image_ms;
layout(set = 1, binding = 1) uniform texture1D s_gamma;
layout(set = 1, binding = 2) uniform texture2D s_hud;
layout(set = 1, binding = 3) uniform texture2D s_cursor;

layout(push_constant) uniform present_info_t {
  ivec2 src_offset;
  ivec2 src_extent;
  ivec2 dst_offset;
  ivec2 cursor_offset;
  ivec2 cursor_extent;
  uint sampler_gamma;
  uint sampler_cursor;
} pc;

#ifdef BLIT_SCALED
layout(location = 0) in vec2 i_coord;
#endif

layout(location = 0) out vec4 o_color;

vec4 input_to_sc_rgb(vec4 c) {
  if (c_src_color_space == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
    if (!c_src_is_srgb)
      c.rgb = srgb_to_linear(c.rgb);
    c.rgb *= SDR_WHITE_NITS / SC_RGB_WHITE_NITS;
  } else if (c_src_color_space == VK_COLOR_SPACE_HDR10_ST2084_EXT) {
    c.rgb = rec2020_to_rec709() * nits_to_sc_rgb(pq_to_nits(c.rgb));
  }
  return c;
}

#ifdef BLIT_MULTISAMPLED
// Standard sample positions of 2, 4, 8 and 16 samples, in pixel units from
// the top-left corner; indexed from c_samples - 2.
const vec2 SAMPLE_POSITIONS[30] = vec2[30](
    vec2(0.75, 0.75), vec2(0.25, 0.25),
    vec2(0.375, 0.125), vec2(0.875, 0.375), vec2(0.125, 0.625), vec2(0.625, 0.875),
    vec2(0.5625, 0.3125), vec2(0.4375, 0.6875), vec2(0.8125, 0.5625), vec2(0.3125, 0.1875),
    vec2(0.1875, 0.8125), vec2(0.0625, 0.4375), vec2(0.6875, 0.9375), vec2(0.9375, 0.0625),
    vec2(0.5625, 0.5625), vec2(0.4375, 0.3125), vec2(0.3125, 0.625), vec2(0.75, 0.4375),
    vec2(0.1875, 0.375), vec2(0.625, 0.8125), vec2(0.8125, 0.6875), vec2(0.6875, 0.1875),
    vec2(0.375, 0.875), vec2(0.5, 0.0625), vec2(0.25, 0.125), vec2(0.125, 0.75),
    vec2(0.0, 0.5), vec2(0.9375, 0.25), vec2(0.875, 0.9375), vec2(0.0625, 0.0));
#endif

// Texel positions stay inside the source rectangle: a neighbour of zero
// weight at the last row or column is fetched in bounds, not past the image.
ivec2 clamp_to_source(ivec2 texel) {
  return clamp(texel, pc.src_offset, pc.src_offset + pc.src_extent - 1);
}

vec4 source_color() {
#ifndef BLIT_SCALED
  ivec2 texel = ivec2(gl_FragCoord.xy) + pc.src_offset - pc.dst_offset;
#ifdef BLIT_MULTISAMPLED
  vec4 sum = vec4(0.0);
  for (uint i = 0u; i < c_samples; i++)
    sum += input_to_sc_rgb(texelFetch(s_image_ms, texel, int(i)));
  return sum / float(c_samples);
#else
  return input_to_sc_rgb(texelFetch(s_image, texel, 0));
#endif
#else
  vec2 coord = vec2(pc.src_offset) + vec2(pc.src_extent) * i_coord;
#ifdef BLIT_MULTISAMPLED
  ivec2 base = ivec2(coord);
  vec2 f = fract(coord) - 0.5;
  vec4 sum = vec4(0.0);
  for (uint i = 0u; i < c_samples; i++) {
    vec2 p = SAMPLE_POSITIONS[c_samples - 2u + i] - 0.5;
    ivec2 offset = ivec2(greaterThan(f - p, vec2(0.5)));
    sum += input_to_sc_rgb(texelFetch(s_image_ms, clamp_to_source(base + offset), int(i)));
  }
  return sum / float(c_samples);
#else
  vec2 delta = vec2(dFdx(coord.x), dFdy(coord.y));
  ivec2 base = ivec2(coord);
  vec2 f = fract(coord);
  if (all(lessThan(delta, vec2(1.0)))) {
    // Magnification: weight the neighbour by the share of the pixel's
    // footprint that falls on it, so whole multiples give exact blocks.
    vec2 lo = max(coord - 0.5 * delta, vec2(pc.src_offset));
    vec2 hi = min(coord + 0.5 * delta, vec2(pc.src_offset + pc.src_extent - 1));
    base = ivec2(lo);
    f = mix((hi - floor(hi)) / delta, vec2(0.0), equal(floor(lo), floor(hi)));
  }
  vec4 c00 = input_to_sc_rgb(texelFetch(s_image, clamp_to_source(base), 0));
  vec4 c10 = input_to_sc_rgb(texelFetch(s_image, clamp_to_source(base + ivec2(1, 0)), 0));
  vec4 c01 = input_to_sc_rgb(texelFetch(s_image, clamp_to_source(base + ivec2(0, 1)), 0));
  vec4 c11 = input_to_sc_rgb(texelFetch(s_image, clamp_to_source(base + ivec2(1, 1)), 0));
  return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
#endif
#endif
}

vec4 blend_sc_rgb(vec4 dst, vec4 src) {
  return mix(dst, vec4(src.rgb, 1.0), src.a);
}

vec4 blend_linear_sdr(vec4 dst, vec4 src) {
  src.rgb *= SDR_WHITE_NITS / SC_RGB_WHITE_NITS;
  return blend_sc_rgb(dst, src);
}

vec4 composite_image(vec4 color) {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (c_composite_hud)
    color = blend_linear_sdr(color, texelFetch(s_hud, p, 0));
  if (c_composite_cursor) {
    ivec2 local = p - pc.cursor_offset;
    if (all(greaterThanEqual(local, ivec2(0))) && all(lessThan(local, pc.cursor_extent))) {
      vec2 coord = vec2(local) / vec2(pc.cursor_extent);
      color = blend_linear_sdr(color, texture(sampler2D(s_cursor, s_samplers[pc.sampler_cursor]), coord));
    }
  }
  return color;
}

vec4 sc_rgb_to_output(vec4 c) {
  if (c_gamma) {
    if (!is_pass_through(c_src_color_space))
      c.rgb = linear_to_srgb(c.rgb * SC_RGB_WHITE_NITS / SDR_WHITE_NITS);
    else if (c_src_is_srgb)
      c.rgb = linear_to_srgb(c.rgb);
    c.r = texture(sampler1D(s_gamma, s_samplers[pc.sampler_gamma]), c.r).r;
    c.g = texture(sampler1D(s_gamma, s_samplers[pc.sampler_gamma]), c.g).g;
    c.b = texture(sampler1D(s_gamma, s_samplers[pc.sampler_gamma]), c.b).b;
    if (!is_pass_through(c_dst_color_space))
      c.rgb = srgb_to_linear(c.rgb) * SDR_WHITE_NITS / SC_RGB_WHITE_NITS;
    else if (c_dst_is_srgb)
      c.rgb = srgb_to_linear(c.rgb);
  }
  if (c_dst_color_space == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
    c.rgb *= SC_RGB_WHITE_NITS / SDR_WHITE_NITS;
    if (!c_dst_is_srgb)
      c.rgb = linear_to_srgb(c.rgb);
  } else if (c_dst_color_space == VK_COLOR_SPACE_HDR10_ST2084_EXT) {
    c.rgb = nits_to_pq(rec709_to_rec2020 * sc_rgb_to_nits(c.rgb));
  } else if (is_pass_through(c_dst_color_space)) {
    if (!c_gamma && c_src_is_srgb != c_dst_is_srgb)
      c.rgb = c_src_is_srgb ? linear_to_srgb(c.rgb) : srgb_to_linear(c.rgb);
  }
  return c;
}

void main() {
  o_color = sc_rgb_to_output(composite_image(source_color()));
}
