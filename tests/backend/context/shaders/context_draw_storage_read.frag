#version 450
// Each pixel shows the exclusive or of its words in the storage image and
// the storage buffer that context_draw_storage_write.frag fills.
layout(set = 0, binding = 0, r32ui) uniform readonly uimage2D words2d;
layout(set = 0, binding = 1) readonly buffer Words {
  uint words[];
};
layout(location = 0) out vec4 o_colour;

void main() {
  const uvec2 p = uvec2(gl_FragCoord.xy);
  o_colour = unpackUnorm4x8(imageLoad(words2d, ivec2(p)).x ^ words[p.y * 64u + p.x]);
}
