#version 450
// Every sample of a pixel gets its own colour: red and green carry the
// pixel and the sample, blue the sample alone.
layout(location = 0) out vec4 o_colour;

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  int s = gl_SampleID;
  o_colour = vec4(pixel.x * 32 + s * 8, pixel.y * 32 + s * 8, s * 64 + 32, 255) / 255.0;
}
