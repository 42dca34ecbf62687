#version 450
// Copies the first word of binding 0 into binding 1.
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) readonly buffer Source { uint source[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Target { uint target[]; };

void main() {
  target[0] = source[0];
}
