#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

// Draws that share instance count and first instance go to the GPU as one
// multi-draw of at most this many entries, kept on the stack.
constexpr uint32_t VexaMaxDrawRun = 256;

// Pipeline flag: its fragment shader writes resources that the next draw
// may read, so the draws of one request are committed one by one.
constexpr uint32_t VexaPipelineDrawsOneByOne = 0x40;
// Pipeline flag: a geometry shader captures vertices by transform feedback.
constexpr uint32_t VexaPipelineCapturesVertices = 0x2;

// The length of the run that starts at draws[0]: the following records
// join while their instance parameters equal the first's.
template <typename Record>
uint32_t vexaDrawRunLength(const Record* draws, uint32_t count) {
  uint32_t length = 1;
  while (length < count && length < VexaMaxDrawRun && draws[length].instanceCount == draws[0].instanceCount &&
         draws[length].firstInstance == draws[0].firstInstance)
    length++;
  return length;
}

inline void vexaFillDrawRun(const VkDrawIndirectCommand* draws, uint32_t length, VkMultiDrawInfoEXT* run) {
  for (uint32_t i = 0; i < length; i++)
    run[i] = {.firstVertex = draws[i].firstVertex, .vertexCount = draws[i].vertexCount};
}

inline void vexaFillDrawRun(const VkDrawIndexedIndirectCommand* draws, uint32_t length,
                            VkMultiDrawIndexedInfoEXT* run) {
  for (uint32_t i = 0; i < length; i++)
    run[i] = {.firstIndex = draws[i].firstIndex, .indexCount = draws[i].indexCount,
              .vertexOffset = draws[i].vertexOffset};
}

}  // namespace vexa
