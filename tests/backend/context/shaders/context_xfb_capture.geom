#version 450
// Passes triangles through and captures each vertex's position.
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
layout(location = 0) in vec4 i_colour[];
layout(location = 0) out vec4 o_colour;
layout(location = 1, xfb_buffer = 0, xfb_offset = 0, xfb_stride = 16) out vec4 captured;

void main() {
  for (int i = 0; i < 3; i++) {
    gl_Position = gl_in[i].gl_Position;
    o_colour = i_colour[i];
    captured = gl_in[i].gl_Position;
    EmitVertex();
  }
  EndPrimitive();
}
