#version 450
// Each pixel of a 64x64 target stores a word of its coordinates into a
// storage image of that size and another into a storage buffer, one word
// per pixel in rows of 64.
layout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D words2d;
layout(set = 0, binding = 1) writeonly buffer Words {
  uint words[];
};
layout(location = 0) out vec4 o_colour;

void main() {
  const uvec2 p = uvec2(gl_FragCoord.xy);
  imageStore(words2d, ivec2(p), uvec4(p.x | p.y << 8 | 0xff5a0000u));
  words[p.y * 64u + p.x] = p.y | p.x << 8 | 0x33a50000u;
  o_colour = vec4(0.0);
}
