#version 450
// Writes each word's index times three, reading nothing.
layout(local_size_x = 16) in;
layout(set = 0, binding = 0) writeonly buffer Words {
  uint words[];
};

void main() {
  words[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u;
}
