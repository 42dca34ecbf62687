#version 450

layout(location = 0) in vec4 color;
layout(location = 0) out vec4 outColor;

layout(push_constant) uniform Tint {
  layout(offset = 32) vec4 tint;
} pc;

void main() {
  outColor = color * pc.tint;
}
