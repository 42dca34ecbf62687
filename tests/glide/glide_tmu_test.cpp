#include <gtest/gtest.h>

#include "glide/glide_tmu.h"

namespace vexa {
namespace {

TEST(GlideTMU, TextureMemoryIsTheBoardsSizeAndZero) {
  for (uint32_t megabytes : {4u, 16u, 32u}) {
    Rc<GlideTMU> tmu = new GlideTMU(nullptr, 3, megabytes);
    EXPECT_EQ(3, tmu->Index());
    ASSERT_EQ(megabytes * 1048576u, tmu->MemorySize());
    const uint8_t* memory = tmu->Memory();
    for (uint32_t offset = 0; offset < tmu->MemorySize(); offset += 4093)
      ASSERT_EQ(0, memory[offset]) << offset;
    EXPECT_EQ(0, memory[tmu->MemorySize() - 1]);
  }
}

}  // namespace
}  // namespace vexa
