/*
 * Checks the numbers BasicResourceMapping hands out for descriptors and push data.
 */
#include <gtest/gtest.h>

#include "irkit/spirv/resource_mapping.h"

using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::spirv::BasicResourceMapping;

TEST(BasicResourceMapping, NumbersBindingsInRequestOrderInSetZero) {
  BasicResourceMapping mapping;

  // The types alternate and the last argument falls from 9 to 6, yet one shared counter gives 0 to
  // 3.
  for (uint32_t i = 0; i < 4; i++) {
    auto binding = mapping.mapDescriptor(i % 2 ? ScalarType::Srv : ScalarType::Cbv, 7, 9 - i);
    EXPECT_EQ(0u, binding.set);
    EXPECT_EQ(i, binding.binding);
  }
}

TEST(BasicResourceMapping, PushDataOffsetsByStage) {
  struct Case {
    uint32_t stages;
    uint32_t offset;
  };

  BasicResourceMapping mapping;
  // A single stage from 1 to 16, bit n, gives 64 + 32 * n: stage 4 is bit 2, so 128. Stage 32 and
  // mixed stages give 0, and no stage acts like n = 32.
  for (Case c : { Case { .stages = 1, .offset = 64 }, Case { .stages = 2, .offset = 96 },
                  Case { .stages = 4, .offset = 128 }, Case { .stages = 8, .offset = 160 },
                  Case { .stages = 16, .offset = 192 }, Case { .stages = 32, .offset = 0 },
                  Case { .stages = 3, .offset = 0 }, Case { .stages = 33, .offset = 0 },
                  Case { .stages = 0, .offset = 1088 } })
    EXPECT_EQ(c.offset, mapping.mapPushData(ShaderStage(c.stages))) << "stages " << c.stages;
}
