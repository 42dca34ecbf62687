#version 450
// Samples a 4x4 image at its texel centres through a sampler of the global
// sampler set chosen by push data, scales and biases by a uniform buffer,
// and writes one vec4 per texel into a storage buffer.
layout(local_size_x = 4, local_size_y = 4) in;

layout(set = 0, binding = 0) uniform sampler samplers[2048];
layout(set = 1, binding = 0) uniform texture2D image;
layout(set = 1, binding = 1) uniform Transform {
  vec4 scale;
  vec4 bias;
};
layout(set = 1, binding = 2) writeonly buffer Result {
  vec4 texels[16];
};
layout(push_constant) uniform Push {
  uint samplerIndex;
  uint unused;
};

void main() {
  uvec2 id = gl_LocalInvocationID.xy;
  vec2 uv = (vec2(id) + 0.5) / 4.0;
  vec4 texel = textureLod(sampler2D(image, samplers[samplerIndex]), uv, 0.0);
  texels[id.y * 4 + id.x] = texel * scale + bias + vec4(0.0, 0.0, 0.0, float(unused));
}
