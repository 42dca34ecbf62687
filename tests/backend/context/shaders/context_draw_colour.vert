#version 450
// Passes a per-vertex colour to the rasterizer.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 o_colour;

void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  o_colour = colour;
}
