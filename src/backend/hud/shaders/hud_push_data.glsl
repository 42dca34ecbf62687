// The renderer's per-frame values (HudPushData).
layout(push_constant) uniform push_data_t {
  uvec2 surface_size;
  float opacity;
  float scale;
  uint samplerIndex;
};
