#version 450

layout(local_size_x = 1) in;
layout(constant_id = 0) const uint seed = 1;

shared uint value;

void main() {
  value = seed + gl_LocalInvocationIndex;
}
