#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;

class ContextRenderPassTest : public test::ContextTest {
protected:
  // What a draw does before it records: the pass for the bound targets.
  void beginPass() {
    context().updateFramebuffer();
    context().startRenderPass();
  }

  std::vector<std::string> passLabels() const {
    std::vector<std::string> names;
    for (const RecordedCommand& command : m_recorder->named("vkCmdBeginDebugUtilsLabelEXT")) {
      if (command.label.find(" pass ") != std::string::npos)
        names.push_back(command.label);
    }
    return names;
  }
};

TEST_F(ContextRenderPassTest, APassWithoutAttachmentsIsNamedSo) {
  beginPass();
  EXPECT_TRUE(context().flags().test(VexaContextFlag::RenderPassActive));
  beginPass();
  context().endRenderPass(false);
  beginPass();
  context().endRenderPass(false);
  EXPECT_EQ(2u, recorder().count("vkCmdBeginRendering")) << "a started pass goes on";
  EXPECT_EQ(2u, recorder().count("vkCmdEndRendering"));
  EXPECT_EQ((std::vector<std::string>{"Render pass 1 (No attachments)", "Render pass 2 (No attachments)"}),
            passLabels());
}

TEST_F(ContextRenderPassTest, AGraphicsBarrierWithoutStagesOnlyEndsThePass) {
  beginPass();
  recorder().clear();
  context().emitGraphicsBarrier(0, 0, 0, 0);
  EXPECT_FALSE(context().flags().test(VexaContextFlag::RenderPassActive));
  EXPECT_EQ(1u, recorder().count("vkCmdEndRendering"));
  EXPECT_EQ(0u, recorder().count("vkCmdPipelineBarrier2")) << recorder().summary();
}

TEST_F(ContextRenderPassTest, OpenRegionsCloseWithTheListAndOpenAgainOnTheNext) {
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = "outer";
  context().pushDebugRegion(label, VexaDebugRegionKind::External);
  beginPass();
  recorder().clear();
  flush();
  size_t reopened = 0;
  for (const RecordedCommand& command : recorder().named("vkCmdBeginDebugUtilsLabelEXT"))
    reopened += command.label == "outer";
  EXPECT_EQ(1u, reopened) << recorder().summary();
  // Closing the outer region keeps nothing else open.
  context().popDebugRegion(VexaDebugRegionKind::External);
  context().popDebugRegion(VexaDebugRegionKind::External);
}

}  // namespace
}  // namespace vexa
