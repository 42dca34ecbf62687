#version 460
#extension GL_GOOGLE_include_directive : require

// The frame intervals as a line over a dark background, newest at the
// right edge, scaled to the window's maximum between 20 and 200 ms.
#include "hud_common.glsl"
#define FRAME_DATA_ACCESS readonly
#include "hud_frame_data.glsl"
#include "hud_graph_push.glsl"

layout(location = 0) in vec2 u;
layout(location = 0) out vec4 o_color;

uint real_index(int k) {
  int index = int(frame_index) - k;
  return uint(index < 0 ? index + int(FRAME_COUNT) : index);
}

float sample_at(float p) {
  int i = clamp(int(p), 0, int(FRAME_COUNT) - 1);
  int j = clamp(i + 1, 0, int(FRAME_COUNT) - 1);
  return mix(frame_interval_ms[real_index(i)], frame_interval_ms[real_index(j)], fract(p));
}

void main() {
  float x = (1.0 - u.x) * float(FRAME_COUNT);
  float dx = abs(dFdx(x)) / 2.0;
  float dy = abs(dFdy(u.y));

  float a = sample_at(x - dx);
  float b = sample_at(x + dx);
  float lo = min(a, b);
  float hi = max(a, b);

  float range = clamp(max(frame_time_max_ms, 2.0 * frame_time_avg_ms), 20.0, 200.0);
  float vlo = min(lo / range, 1.0) - dy;
  float vhi = min(hi / range, 1.0) - dy;
  float d = min(u.y - vlo, 0.0) + min(vhi - u.y, 0.0) + dy;

  vec4 color = mix(vec4(0.0, 0.0, 0.0, 0.75), vec4(0.776, 0.812, 0.882, 1.0), clamp(d / dy, 0.0, 1.0));
  color.a *= opacity;
  o_color = vec4(linear_to_output(color.rgb * color.a), color.a);
}
