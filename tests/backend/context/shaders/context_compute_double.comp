#version 450
// Doubles each word of a storage buffer and adds one: a second dispatch
// reads what the first wrote.
layout(local_size_x = 16) in;
layout(set = 0, binding = 0) buffer Words {
  uint words[];
};

void main() {
  words[gl_GlobalInvocationID.x] = words[gl_GlobalInvocationID.x] * 2u + 1u;
}
