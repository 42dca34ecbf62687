#version 460
#extension GL_GOOGLE_include_directive : require

// Turns this frame's timestamp into an interval, reduces the ring to
// average, minimum and maximum, and writes the two value texts with their
// draw records, so the CPU never reads a timestamp back.
layout(local_size_x = 256) in;

#define FRAME_DATA_ACCESS
#include "hud_frame_data.glsl"

layout(push_constant) uniform push_data_t {
  float ms_per_tick;
  uint curr_data_point;
  uint packed_xy_for_min;
  uint packed_xy_for_max;
};

struct draw_param_t {
  uint vertex_count;
  uint instance_count;
  uint first_vertex;
  uint first_instance;
};

layout(set = 0, binding = 1, std430) writeonly buffer draw_param_buffer_t {
  draw_param_t draw_params[];
};

struct draw_info_t {
  uint text_offset;
  uint text_length_and_size;
  uint packed_xy;
  uint color;
};

layout(set = 0, binding = 2, std430) writeonly buffer draw_info_buffer_t {
  draw_info_t draw_infos[];
};

layout(set = 0, binding = 3, r8ui) uniform writeonly uimageBuffer text_chars;

const uint TEXT_SIZE = 16u;

shared float s_interval;
shared vec3 s_stats[FRAME_COUNT / 2u];
shared uint s_text[2][TEXT_SIZE];
shared uint s_length[2];

float interval_ms(uint cur, uint prev) {
  uvec2 now = frame_timestamps_raw[cur];
  uvec2 before = frame_timestamps_raw[prev];
  uint borrow_lo;
  uint borrow_hi;
  uint borrow_carry;
  uint lo = usubBorrow(now.x, before.x, borrow_lo);
  uint hi = usubBorrow(now.y, before.y, borrow_hi);
  hi = usubBorrow(hi, borrow_lo, borrow_carry);
  // The first frame has no earlier timestamp; a clock that went back
  // gives no interval either.
  if (before == uvec2(0u) || (borrow_hi | borrow_carry) != 0u)
    return 0.0;
  return (float(lo) + float(hi) * 4294967296.0) * ms_per_tick;
}

// One decimal digit from the bottom of n.
uint next_digit(inout float n) {
  float high = floor(n / 10.0 + 0.03125);
  uint digit = uint(n - 10.0 * high);
  n = high;
  return digit;
}

void main() {
  uint t = gl_LocalInvocationIndex;
  if (t == 0u) {
    uint cur = curr_data_point & 1u;
    s_interval = interval_ms(cur, cur ^ 1u);
    frame_interval_ms[curr_data_point] = s_interval;
  }
  // The new interval reaches the other invocations through shared memory:
  // a buffer barrier of device scope would need the device-scope memory
  // model.
  barrier();

  if (2u * t < FRAME_COUNT) {
    float a = 2u * t == curr_data_point ? s_interval : frame_interval_ms[2u * t];
    float b = 2u * t + 1u == curr_data_point ? s_interval : frame_interval_ms[2u * t + 1u];
    s_stats[t] = vec3(a + b, min(a, b), max(a, b));
  }
  barrier();

  for (uint count = FRAME_COUNT / 2u; count > 1u;) {
    uint half_count = (count + 1u) / 2u;
    if (t + half_count < count) {
      vec3 a = s_stats[t];
      vec3 b = s_stats[t + half_count];
      s_stats[t] = vec3(a.x + b.x, min(a.y, b.y), max(a.z, b.z));
    }
    barrier();
    count = half_count;
  }

  if (t == 0u) {
    frame_time_avg_ms = s_stats[0].x / float(FRAME_COUNT);
    frame_time_min_ms = s_stats[0].y;
    frame_time_max_ms = s_stats[0].z;
  }

  if (t < 2u) {
    // Backwards: "sm ", a decimal, '.', the integer part.
    float n = round(10.0 * (t == 0u ? s_stats[0].y : s_stats[0].z));
    s_text[t][0] = 0x73u;
    s_text[t][1] = 0x6du;
    s_text[t][2] = 0x20u;
    s_text[t][3] = 0x30u + next_digit(n);
    s_text[t][4] = 0x2eu;
    s_text[t][5] = 0x30u + next_digit(n);
    uint length = 6u;
    while (n > 0.0 && length < TEXT_SIZE)
      s_text[t][length++] = 0x30u + next_digit(n);
    s_length[t] = length;

    draw_infos[t] = draw_info_t(TEXT_SIZE * t, length | (12u << 16), t == 0u ? packed_xy_for_min : packed_xy_for_max,
                                0xFFFFFFFFu);
    draw_params[t] = draw_param_t(6u * length, 1u, 0u, 0u);
  }
  barrier();

  if (t / TEXT_SIZE < 2u) {
    uint which = t / TEXT_SIZE;
    uint pos = t % TEXT_SIZE;
    uint length = s_length[which];
    uint ch = pos < length ? s_text[which][length - pos - 1u] : 0x20u;
    imageStore(text_chars, int(t), uvec4(ch));
  }
}
