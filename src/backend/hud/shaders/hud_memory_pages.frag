#version 460
#extension GL_GOOGLE_include_directive : require

// Lights the pixels whose pages are in use, brighter the more of them are.
#include "hud_common.glsl"
#include "hud_push_data.glsl"

layout(set = 0, binding = 1, std430) readonly buffer mask_data_t {
  uint masks[];
};

layout(location = 0) in vec2 i_coord;
layout(location = 1) flat in uint i_color;
layout(location = 2) flat in uint i_first_word;
layout(location = 3) flat in uint i_page_count;
layout(location = 0) out vec4 o_color;

// Set bits of count pages from page `first`; words past the mask array
// count as unused.
uint used_pages(uint first, uint count) {
  uint used = 0u;
  uint word_count = uint(masks.length());
  uint page = first;
  uint end = first + count;
  while (page < end) {
    uint word = i_first_word + page / 32u;
    uint bit = page % 32u;
    uint bits = min(32u - bit, end - page);
    uint mask = bits == 32u ? 0xFFFFFFFFu : ((1u << bits) - 1u) << bit;
    if (word < word_count)
      used += bitCount(masks[word] & mask);
    page += bits;
  }
  return used;
}

void main() {
  float pages = float(i_page_count);
  float p = i_coord.x * pages;
  float dx = dFdx(p) / 2.0 - 0.5;
  float last = max(pages - 1.0, 0.0);
  uint lo = uint(clamp(p - dx, 0.0, last));
  uint hi = uint(clamp(p + dx, 0.0, last));
  // Zoomed in, the pixel covers less than a page and hi may fall below lo.
  uint total = hi > lo ? hi - lo : 1u;
  uint used = used_pages(lo, min(total, i_page_count - min(lo, i_page_count)));
  if (used == 0u)
    discard;

  vec4 color = unpackUnorm4x8(i_color);
  color.rgb = mix(color.rgb, vec3(1.0), 0.5 * float(used) / float(max(total, 1u)));
  color.a *= opacity;
  o_color = vec4(linear_to_output(color.rgb * color.a), color.a);
}
