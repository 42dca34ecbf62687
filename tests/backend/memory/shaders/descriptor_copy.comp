#version 450

layout(local_size_x = 64) in;

layout(set = 0, binding = 0) readonly buffer Source { uint source[]; };
layout(set = 0, binding = 1) buffer Target { uint target[]; };

void main() {
  target[gl_GlobalInvocationID.x] = source[gl_GlobalInvocationID.x] * 3u + 1u;
}
