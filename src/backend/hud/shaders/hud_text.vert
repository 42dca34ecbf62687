#version 460
#extension GL_GOOGLE_include_directive : require

// Six vertices per character of string gl_DrawID; the glyph comes from the
// character code and the font metrics, so the CPU lays out nothing.
#include "hud_common.glsl"
#include "hud_push_data.glsl"

struct glyph_info_t {
  uint packed_xy;
  uint packed_wh;
  uint packed_origin;
};

layout(set = 1, binding = 0, std430) readonly buffer font_buffer_t {
  float size;
  float advance;
  uvec2 padding;
  glyph_info_t glyph_data[256];
};

struct draw_info_t {
  uint text_offset;
  uint text_length_and_size;
  uint packed_xy;
  uint color;
};

layout(set = 1, binding = 1, std430) readonly buffer draw_buffer_t {
  draw_info_t draw_infos[];
};

layout(set = 1, binding = 2) uniform usamplerBuffer text_buffer;

layout(location = 0) out vec2 o_texcoord;
layout(location = 1) out vec4 o_color;

void main() {
  draw_info_t info = draw_infos[gl_DrawID];
  o_color = unpackUnorm4x8(info.color);

  uint ch = uint(gl_VertexIndex) / 6u;
  uint k = uint(gl_VertexIndex) - 6u * ch;
  uint code = texelFetch(text_buffer, int(info.text_offset + ch)).x;
  glyph_info_t glyph = glyph_data[code];

  // (0, 0), (1, 0), (0, 1), (1, 1), (0, 1), (1, 0)
  vec2 corner = vec2(float((42u >> k) & 1u), float((28u >> k) & 1u));
  vec2 tex_xy = unpack_u16(glyph.packed_xy);
  vec2 tex_wh = unpack_u16(glyph.packed_wh);
  o_texcoord = tex_xy + corner * tex_wh;

  float size_factor = float(info.text_length_and_size >> 16) / size;
  vec2 surface = vec2(surface_size) / scale;
  vec2 pos = hud_position(info.packed_xy, surface);
  vec2 local = tex_wh * corner - unpack_u16(glyph.packed_origin) + vec2(advance * float(ch), 0.0);
  vec2 pixel = pos + size_factor * local;
  gl_Position = vec4(pixel / surface * 2.0 - 1.0, 0.0, 1.0);
}
