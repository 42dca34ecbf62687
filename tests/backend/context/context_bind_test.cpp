#include <gtest/gtest.h>

#include "context_bind_fixture.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;
using test::ContextBindTest;

using Binds = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(ContextBindTest, ChangedSlotsRewriteAndBindOnlyTheirSets) {
  drawOnce();
  EXPECT_EQ((Binds{{0, 2}}), m_binds);
  EXPECT_EQ(1u, spy().calls<&F::vkUpdateDescriptorSets>());
  expectTexels(0, 0);

  // The read-back lent the list, so the next draw binds everything again.
  spy().resetCounts();
  m_binds.clear();
  drawOnce();
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_EQ((Binds{{0, 2}, {0, 1}}), m_binds);
  EXPECT_EQ(2u, spy().calls<&F::vkUpdateDescriptorSets>());

  m_binds.clear();
  context().bindUniformBuffer(VK_SHADER_STAGE_FRAGMENT_BIT, UniformSlot, m_factors[1], 0, 16);
  drawOnce();
  EXPECT_EQ((Binds{{1, 1}}), m_binds);
  expectTexels(1, 1);
  EXPECT_EQ(0u, spy().calls<&F::vkUpdateDescriptorSetWithTemplate>());
}

class ContextTemplateBindTest : public ContextBindTest {
protected:
  ContextTemplateBindTest() { m_options += ";vexa.enableDescriptorUpdateTemplates=True"; }
};

TEST_F(ContextTemplateBindTest, EachDirtySetIsWrittenByItsTemplate) {
  drawOnce();
  EXPECT_EQ(2u, spy().calls<&F::vkUpdateDescriptorSetWithTemplate>());
  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_EQ(3u, spy().calls<&F::vkUpdateDescriptorSetWithTemplate>());
  EXPECT_EQ(0u, spy().calls<&F::vkUpdateDescriptorSets>());
  expectTexels(1, 0);
}

TEST_F(ContextBindTest, DescriptorSetsThatCannotBeAllocatedSkipTheDrawOnly) {
  expectErrors("Skipping a draw whose descriptors cannot be written");
  expectErrors("Failed to allocate descriptor set");
  spy().wrap<&F::vkAllocateDescriptorSets>();
  spy().fail<&F::vkAllocateDescriptorSets>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  drawOnce();
  drawOnce();
  EXPECT_EQ(0u, recorder().count("vkCmdDraw"));
  EXPECT_EQ(1u, m_log.count("Skipping a draw whose descriptors cannot be written"));

  spy().clearFailure<&F::vkAllocateDescriptorSets>();
  drawOnce();
  EXPECT_EQ(1u, recorder().count("vkCmdDraw"));
  expectTexels(0, 0);
}

}  // namespace
}  // namespace vexa
