#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Each pixel shows texel (x mod 4, y mod 4) of a 4x4 texture, scaled by a
// factor from a uniform buffer.
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) uniform Factor {
  vec4 factor;
};
layout(location = 0) out vec4 o_colour;

void main() {
  o_colour = texelFetch(image, ivec2(gl_FragCoord.xy) % 4, 0) * factor;
}
