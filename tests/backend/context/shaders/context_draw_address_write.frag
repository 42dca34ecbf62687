#version 450
#extension GL_EXT_buffer_reference : require
// context_draw_storage_write.frag with the buffer reached through its
// address in push data.
layout(buffer_reference, std430, buffer_reference_align = 4) writeonly buffer Words {
  uint words[];
};
layout(push_constant) uniform Addresses {
  layout(offset = 32) Words target;
};
layout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D words2d;
layout(location = 0) out vec4 o_colour;

void main() {
  const uvec2 p = uvec2(gl_FragCoord.xy);
  imageStore(words2d, ivec2(p), uvec4(p.x | p.y << 8 | 0xff5a0000u));
  target.words[p.y * 64u + p.x] = p.y | p.x << 8 | 0x33a50000u;
  o_colour = vec4(0.0);
}
