// The frame-time ring and its reduction, shared by the compute shader that
// writes them and the graph that draws them.
const uint FRAME_COUNT = 420u;

// The includer defines FRAME_DATA_ACCESS: readonly where it only reads.
layout(set = 0, binding = 0, std430) FRAME_DATA_ACCESS buffer timestamp_buffer_t {
  uvec2 frame_timestamps_raw[2];
  float frame_interval_ms[FRAME_COUNT];
  float frame_time_avg_ms;
  float frame_time_min_ms;
  float frame_time_max_ms;
};
