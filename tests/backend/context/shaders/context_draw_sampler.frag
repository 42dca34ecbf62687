#version 460
#extension GL_EXT_nonuniform_qualifier : require
// Each pixel samples a 4x4 texture a quarter texel past the centre of
// texel (x mod 4, y mod 4), through the sampler whose heap index the push
// data holds, scaled by a factor from a uniform buffer.
layout(push_constant) uniform Indices {
  layout(offset = 32) uint samplerIndex;
};
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) uniform Factor {
  vec4 factor;
};
layout(set = 1, binding = 0) uniform sampler samplers[];
layout(location = 0) out vec4 o_colour;

void main() {
  const vec2 position = vec2(ivec2(gl_FragCoord.xy) % 4) + 0.75;
  o_colour = texture(sampler2D(image, samplers[samplerIndex & 0xFFFFu]), position / 4.0) * factor;
}
