// The renderer's block, then where the graph goes and the slot of this
// frame.
layout(push_constant) uniform push_data_t {
  uvec2 surface_size;
  float opacity;
  float scale;
  uint samplerIndex;
  uint packed_xy;
  uint packed_wh;
  uint frame_index;
};
