#version 460

// The cursor rectangle as a four-vertex strip, in destination pixels.
layout(push_constant) uniform present_info_t {
  ivec2 dst_extent;
  ivec2 cursor_offset;
  ivec2 cursor_extent;
  uint sampler_index;
} pc;

layout(location = 0) out vec2 o_texcoord;

void main() {
  vec2 coord = vec2(float((gl_VertexIndex >> 1) & 1), float(gl_VertexIndex & 1));
  o_texcoord = coord;
  vec2 pos = coord * vec2(pc.cursor_extent) / vec2(pc.dst_extent) + vec2(pc.cursor_offset) / vec2(pc.dst_extent);
  gl_Position = vec4(pos * 2.0 - 1.0, 0.0, 1.0);
}
