/*
 * Tests when shader pipeline libraries are built, shared, refused and destroyed. Keys made from
 * stub or fixture shaders select a library from the manager, and handles are then acquired and
 * released while a spy on the device functions counts or inspects the Vulkan calls. Acquires and
 * releases are kept in balance except where a stray release is the point of the test. Compiles on
 * worker threads are awaited before the log or the counters are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "backend/pipelines/library_fixture.h"
#include "backend/pipelines/stub_shader.h"

namespace vexa {
namespace {

using test::LibraryPipelineTest;
using test::StubShader;
using test::waitForJobs;
using F = VexaDeviceFunctions;

using ShaderPipelineLibraryTest = LibraryPipelineTest;

// The order of the list is the order in which shaders are added. An empty key is valid too and
// stands for a fragment library without a shader of its own.
VexaShaderPipelineLibraryKey keyOf(std::initializer_list<Rc<VexaShader>> shaders) {
  VexaShaderPipelineLibraryKey key;
  for (const Rc<VexaShader>& shader : shaders)
    key.addShader(shader);
  return key;
}

// The position flag is set by default for whatever stage is given, so a stub lacks it only when
// the test asks for that. This keeps each refused set down to a single reason for refusal.
Rc<StubShader> stub(const char* name, VkShaderStageFlagBits stage, bool writesPosition = true) {
  Rc<StubShader> shader = new StubShader(name, stage);
  if (writesPosition)
    shader->meta().flags.set(VexaShaderFlag::WritesPosition);
  return shader;
}

class TrackedLibraryTest : public LibraryPipelineTest {
protected:
  // Lifetime tracking is switched on through the option string, since destruction on the last
  // release is observed only with it. The test asserts that the device took the option before
  // relying on it.
  TrackedLibraryTest() : LibraryPipelineTest("vexa.trackPipelineLifetime=True") {}
};

TEST_F(TrackedLibraryTest, LastReleaseDestroysAndTheNextUseRebuilds) {
  ASSERT_TRUE(device().mustTrackPipelineLifetime());
  expectErrors("VexaShaderPipelineLibrary: Release without a matching acquire");
  VexaShaderPipelineLibrary* library = manager().getShaderPipelineLibrary(keyOf({m_vs}));
  const auto creates = [&] { return spy().calls<&F::vkCreateGraphicsPipelines>(); };
  const auto destroys = [&] { return spy().calls<&F::vkDestroyPipeline>(); };

  // Counts are compared with a value taken just before, so calls made earlier by the fixture or
  // the device do not matter.
  const uint32_t created = creates();
  const VexaLibraryPipelineHandle first = library->acquirePipelineHandle();
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), first.pipeline);
  EXPECT_EQ(0u, first.createFlags);
  // The second acquire must return the pipeline already built. It also takes a second reference,
  // which is why two releases follow.
  EXPECT_EQ(first.pipeline, library->acquirePipelineHandle().pipeline);
  EXPECT_EQ(created + 1u, creates());

  const uint32_t destroyed = destroys();
  library->releasePipelineHandle();
  // One of the two references is still held, so nothing may be destroyed yet. The next release
  // drops the count to zero and destroys the pipeline.
  EXPECT_EQ(destroyed, destroys());
  library->releasePipelineHandle();
  EXPECT_EQ(destroyed + 1u, destroys());

  // A stray release neither wraps the count nor keeps the pipeline.
  library->releasePipelineHandle();
  EXPECT_EQ(1u, m_log.count("VexaShaderPipelineLibrary: Release without a matching acquire"));

  // The next use rebuilds, from the module identifiers where the device
  // records them.
  const bool identifiers = device().features().vk13.pipelineCreationCacheControl &&
                           device().features().extShaderModuleIdentifier.shaderModuleIdentifier;
  const VexaLibraryPipelineHandle again = library->acquirePipelineHandle();
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), again.pipeline);
  EXPECT_EQ(identifiers ? uint64_t(VK_PIPELINE_CREATE_2_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT) : 0u,
            again.createFlags);
  library->releasePipelineHandle();
  // One destruction for the first pipeline and one for the rebuilt one. Had the stray release left
  // the count off by one, this single release would not bring the total to two.
  EXPECT_EQ(destroyed + 2u, destroys());
  // The statistic counts shader sets, not builds: the rebuild leaves it at 1.
  EXPECT_EQ(1u, manager().getStats().numGraphicsShaders);

  // A driver's answer that the creation would need a compile is never
  // logged: after the identifiers it compiles the code; a build from code
  // leaves the set without a library this time, and its pipelines compile
  // completely.
  const uint32_t before = creates();
  // Only the next creation is made to fail. With identifiers that is the attempt without code, and
  // a second call compiles the code, giving two calls and a valid pipeline. Without identifiers
  // the one call was already from code, so the handle is null.
  spy().fail<&F::vkCreateGraphicsPipelines>(VK_PIPELINE_COMPILE_REQUIRED, 1);
  const VexaLibraryPipelineHandle refused = library->acquirePipelineHandle();
  EXPECT_EQ(identifiers, refused.pipeline != VK_NULL_HANDLE);
  // Zero on both paths: a pipeline compiled from code does not carry the fail-on-compile flag, and
  // neither does a null handle.
  EXPECT_EQ(0u, refused.createFlags);
  EXPECT_EQ(before + (identifiers ? 2u : 1u), creates());
  library->releasePipelineHandle();
  EXPECT_FALSE(m_log.contains("Failed to create vertex shader pipeline"));
  if (!identifiers)
    GTEST_SKIP() << "no shader module identifiers on this device: rebuilds compile the code";
}

// What the two graphics library kinds fix, seen in their create infos.
struct LibraryCreateInfo {
  std::vector<VkDynamicState> dynamicStates;
  bool depthClipChained = false;
  bool tessellation = false;
  bool multisample = false;
  uint64_t flags = 0;
  std::vector<size_t> codeSizes;
};

TEST_F(ShaderPipelineLibraryTest, GraphicsLibrariesFixOnlyTheirShaders) {
  std::vector<LibraryCreateInfo> infos;
  // The create info and its chains need to stay valid only during the call, so the hook copies out
  // plain values and keeps no pointers.
  spy().onCall<&F::vkCreateGraphicsPipelines>(
      [&](VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo* info, auto...) {
        LibraryCreateInfo seen;
        if (info->pDynamicState)
          seen.dynamicStates.assign(info->pDynamicState->pDynamicStates,
                                    info->pDynamicState->pDynamicStates + info->pDynamicState->dynamicStateCount);
        // The fragment library may leave this state out, so it is tested for null before its chain
        // is walked.
        if (info->pRasterizationState) {
          for (auto* next = static_cast<const VkBaseInStructure*>(info->pRasterizationState->pNext); next;
               next = next->pNext)
            seen.depthClipChained |=
                next->sType == VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_DEPTH_CLIP_STATE_CREATE_INFO_EXT;
        }
        seen.tessellation = info->pTessellationState != nullptr;
        seen.multisample = info->pMultisampleState != nullptr;
        for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next; next = next->pNext) {
          if (next->sType == VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO)
            seen.flags = reinterpret_cast<const VkPipelineCreateFlags2CreateInfo*>(next)->flags;
        }
        // `codeSizes` relies on the shader code being chained directly to the stage: the first
        // `pNext` entry is read as the module create info, and its size is in bytes.
        for (uint32_t i = 0; i < info->stageCount; i++)
          seen.codeSizes.push_back(static_cast<const VkShaderModuleCreateInfo*>(info->pStages[i].pNext)->codeSize);
        infos.push_back(seen);
      });

  VexaShaderPipelineLibrary* vertex = manager().getShaderPipelineLibrary(keyOf({m_vs}));
  VexaShaderPipelineLibrary* empty = manager().getShaderPipelineLibrary({});
  // The order of these two acquires decides the order of `infos`: the vertex library is entry 0,
  // the empty one entry 1.
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), vertex->acquirePipelineHandle().pipeline);
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), empty->acquirePipelineHandle().pipeline);
  ASSERT_EQ(2u, infos.size());
  const uint64_t libraryFlags = VK_PIPELINE_CREATE_2_LIBRARY_BIT_KHR | VK_PIPELINE_CREATE_2_DESCRIPTOR_BUFFER_BIT_EXT;

  const LibraryCreateInfo& pre = infos[0];
  const bool dynamicDepthClip = device().features().extExtendedDynamicState3.extendedDynamicState3DepthClipEnable;
  // Depth clip is either the seventh and last dynamic state or a fixed struct chained to the
  // rasterization state, never both. Without the dynamic state, front face is the last of six.
  EXPECT_EQ(dynamicDepthClip ? 7u : 6u, pre.dynamicStates.size());
  EXPECT_EQ(dynamicDepthClip ? VK_DYNAMIC_STATE_DEPTH_CLIP_ENABLE_EXT : VK_DYNAMIC_STATE_FRONT_FACE,
            pre.dynamicStates.back());
  EXPECT_EQ(!dynamicDepthClip, pre.depthClipChained);
  EXPECT_FALSE(pre.tessellation);
  EXPECT_EQ(libraryFlags, pre.flags);

  // The empty key compiles the 45-word shader that does nothing.
  const LibraryCreateInfo& fragment = infos[1];
  EXPECT_EQ(std::vector<size_t>{45u * 4u}, fragment.codeSizes);
  // Eight states are expected on every device, with two more for depth bounds and two more for
  // sample locations, so a device with both has 12.
  const size_t expected = 8u + (device().features().core.features.depthBounds ? 2u : 0u) +
                          (device().supportsSampleLocations(0) ? 2u : 0u);
  EXPECT_EQ(expected, fragment.dynamicStates.size());
  EXPECT_FALSE(fragment.multisample);
  EXPECT_EQ(libraryFlags, fragment.flags);

  vertex->releasePipelineHandle();
  empty->releasePipelineHandle();
}

TEST_F(ShaderPipelineLibraryTest, SetsThatCannotBeLibrariesGetNoPipelineAndNoCreation) {
  Rc<StubShader> vs = stub("vs", VK_SHADER_STAGE_VERTEX_BIT);
  // The control point count is left at its default here, while the next stub gets 33. Both stand
  // for patch sizes a library has to refuse.
  Rc<StubShader> noControlPoints = stub("tcs 0", VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, false);
  Rc<StubShader> tooManyControlPoints = stub("tcs 33", VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, false);
  tooManyControlPoints->meta().controlPointCount = 33;
  Rc<StubShader> feedback = stub("xfb", VK_SHADER_STAGE_VERTEX_BIT);
  feedback->meta().flags.set(VexaShaderFlag::StreamOutput);
  Rc<StubShader> specialized = stub("cs", VK_SHADER_STAGE_COMPUTE_BIT, false);
  specialized->meta().specIdMask = 0x1;

  const struct {
    const char* name;
    VexaShaderPipelineLibraryKey key;
  } cases[] = {
      {"geometry without vertex shader", keyOf({stub("gs", VK_SHADER_STAGE_GEOMETRY_BIT)})},
      {"no control points", keyOf({vs, noControlPoints})},
      {"33 control points", keyOf({vs, tooManyControlPoints})},
      {"transform feedback", keyOf({feedback})},
      {"no position", keyOf({stub("no position", VK_SHADER_STAGE_VERTEX_BIT, false)})},
      {"compute with specialization constants", keyOf({specialized})},
  };
  // A null handle still counts as an acquire, so every one is paired with a release.
  for (const auto& c : cases) {
    VexaShaderPipelineLibrary* library = manager().getShaderPipelineLibrary(c.key);
    EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), library->acquirePipelineHandle().pipeline) << c.name;
    library->releasePipelineHandle();
  }
  // Zero calls show that the sets are refused before the driver is asked, not after a failed
  // creation.
  EXPECT_EQ(0u, spy().calls<&F::vkCreateGraphicsPipelines>());
  EXPECT_EQ(0u, spy().calls<&F::vkCreateComputePipelines>());
  // Sets are counted when they are requested, even if they never get a pipeline: one compute set
  // and five graphics sets make up the six cases.
  EXPECT_EQ(1u, manager().getStats().numComputeShaders);
  EXPECT_EQ(5u, manager().getStats().numGraphicsShaders);
}

TEST_F(ShaderPipelineLibraryTest, AWorkerSurvivesAShaderThatThrows) {
  expectErrors("VexaShaderPipelineLibrary: Failed to compile library: StubShader: no code");
  VexaPipelineWorkers& workers = manager().getWorkers();
  // This stub has the position flag, so the set passes the checks and fails only when its code is
  // requested.
  VexaShaderPipelineLibrary* broken = manager().getShaderPipelineLibrary(keyOf({stub("no code",
                                                                                     VK_SHADER_STAGE_VERTEX_BIT)}));
  workers.queueShaderLibrary(broken, VexaPipelinePriority::High);
  waitForJobs(workers);
  const char* failure = "VexaShaderPipelineLibrary: Failed to compile library: StubShader: no code";
  EXPECT_EQ(1u, m_log.count(failure));
  EXPECT_FALSE(m_log.contains("Compiler thread"));

  // The worker's null result is not kept: a use tries once more, and keeps
  // that null result for later uses.
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), broken->acquirePipelineHandle().pipeline);
  EXPECT_EQ(VkPipeline(VK_NULL_HANDLE), broken->acquirePipelineHandle().pipeline);
  // One message comes from the worker and one from the first acquire. The second acquire reuses
  // the stored null result and logs nothing.
  EXPECT_EQ(2u, m_log.count(failure));
  broken->releasePipelineHandle();
  broken->releasePipelineHandle();

  // A valid library goes through the same workers afterwards. If the exception had ended the
  // thread, this job could not be relied on to finish.
  workers.queueShaderLibrary(manager().getShaderPipelineLibrary(keyOf({m_fs})), VexaPipelinePriority::High);
  waitForJobs(workers);
  // Both sets are counted, but just one creation reaches the driver, because the broken set threw
  // before that call.
  EXPECT_EQ(2u, manager().getStats().numGraphicsShaders);
  EXPECT_EQ(1u, spy().calls<&F::vkCreateGraphicsPipelines>());
}

}  // namespace
}  // namespace vexa
