// One chunk's bar (HudMemoryBar) and where its corner lies on the target.
struct draw_info_t {
  uint packed_xy;
  uint packed_wh;
  // First mask word in bits 0-15, pages in 16-30, active in 31.
  uint packed_range;
  uint color;
};

layout(set = 0, binding = 0, std430) readonly buffer draw_data_t {
  draw_info_t bars[];
};

// The corner of vertex `index` of the bar's strip, grown by `border` units
// on every side, in clip space.
vec4 bar_corner(draw_info_t bar, uint index, float border, out vec2 coord) {
  coord = vec2(float(index & 1u), float(index >> 1));
  vec2 surface = vec2(surface_size) / scale;
  vec2 pos = hud_position(bar.packed_xy, surface) + unpack_u16(bar.packed_wh) * coord + border * (2.0 * coord - 1.0);
  return vec4(2.0 * pos / surface - 1.0, 0.0, 1.0);
}
