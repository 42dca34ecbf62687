#version 450

layout(local_size_x = 1) in;

shared uint value;

void main() {
  value = gl_LocalInvocationIndex;
}
