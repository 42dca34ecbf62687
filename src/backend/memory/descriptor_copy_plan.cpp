/*
 * Turns the descriptor list of a set into copy and clear steps in offset order. Descriptors are
 * sorted by offset, evenly spaced neighbours of one type with consecutive indices fold into one
 * run, and the space between runs and up to setSize becomes clears. Each step receives its routine
 * here, so no lookup is left for assembly.
 */
#include "backend/memory/descriptor_copy_plan.h"

#include <algorithm>
#include <vector>

namespace vexa {

namespace {

// Isolates the lowest set bit: 24 gives 8, and 0 gives 0.
uint32_t lowestBit(uint32_t value) {
  return value & (~value + 1);
}

struct SortedDescriptor {
  VkDescriptorType type;
  uint32_t offset;
  uint32_t index;
};

}  // namespace

VexaDescriptorCopyPlan::VexaDescriptorCopyPlan(const VexaDescriptorSizeInfo& sizes, uint32_t setSize, uint32_t count,
                                               const VexaDescriptorPlanEntry* descriptors) {
  std::vector<SortedDescriptor> sorted(count);
  // The original position travels along, because the records are still indexed in descriptor order
  // after sorting.
  for (uint32_t i = 0; i < count; i++)
    sorted[i] = {descriptors[i].type, descriptors[i].offset, i};
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SortedDescriptor& a, const SortedDescriptor& b) { return a.offset < b.offset; });

  uint32_t end = 0;
  for (uint32_t first = 0; first < count;) {
    const SortedDescriptor& start = sorted[first];
    VexaDescriptorCopyStep run;
    run.offset = uint16_t(start.offset);
    run.index = uint16_t(start.index);
    run.count = 1;
    run.size = sizes.size(start.type);

    uint32_t next = first + 1;
    for (; next < count; next++) {
      const SortedDescriptor& d = sorted[next];
      if (d.type != start.type || d.index != start.index + run.count)
        break;
      // The second descriptor sets the run's stride and later ones must match it. Three of one
      // type at offsets 0, 32 and 64 become one run of size 32 that ends at 96. A repeated offset
      // gives stride 0 and starts a new run.
      if (run.count == 1) {
        // Each copy reads `stride` bytes of a record, which holds only
        // MaxStride: a wider spacing ends the run and leaves a gap.
        const uint32_t stride = d.offset - start.offset;
        if (stride == 0 || stride > MaxStride)
          break;
        run.size = uint16_t(stride);
      } else if (d.offset != start.offset + uint32_t(run.size) * run.count) {
        break;
      }
      run.count++;
    }

    addZeroStep(end, start.offset);
    addCopyStep(run);
    end = std::max(end, start.offset + uint32_t(run.size) * run.count);
    first = next;
  }
  addZeroStep(end, setSize);
}

void VexaDescriptorCopyPlan::addZeroStep(uint32_t start, uint32_t end) {
  if (start >= end)
    return;
  VexaDescriptorCopyStep step;
  step.offset = uint16_t(start);
  step.index = 0;
  step.count = 1;
  step.size = uint16_t(end - start);
  // Clears are aligned by their end: a gap from 20 to 32 has size 12 and alignment 32, so it gets
  // the fixed 12-byte routine.
  step.routine = chooseDescriptorZero(lowestBit(end), step.size);
  m_steps.push_back(step);
}

void VexaDescriptorCopyPlan::addCopyStep(VexaDescriptorCopyStep step) {
  step.routine = chooseDescriptorCopy(lowestBit(step.offset), step.size);
  m_steps.push_back(step);
}

}  // namespace vexa
