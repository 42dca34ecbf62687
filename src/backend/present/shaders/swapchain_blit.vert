#version 460

// One triangle that covers the viewport; o_coord runs 0..1 across it.
layout(location = 0) out vec2 o_coord;

void main() {
  vec2 coord = vec2(float(gl_VertexIndex & 2), float((gl_VertexIndex & 1) * 2));
  o_coord = coord;
  gl_Position = vec4(coord * 2.0 - 1.0, 0.0, 1.0);
}
