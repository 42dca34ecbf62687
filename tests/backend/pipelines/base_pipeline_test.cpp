/*
 * Checks how a graphics pipeline answers a state it has not met: at once with a pipeline linked
 * from libraries, while a worker compiles the complete one that later replaces it. Tests that need
 * the linked handle for certain hold the worker before the first request, look at the handle
 * (isOptimized is 0), then release the hold, wait for the jobs and ask again. A spy on the device
 * functions counts Vulkan calls and injects failures, so the counts tell whether a request created
 * anything. Further tests cover forced linking, failed links and compiles, destruction on the last
 * release, and the states that may not be linked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "library_fixture.h"
#include "stub_shader.h"

namespace vexa {
namespace {

using test::LibraryPipelineTest;
using test::StubShader;
using test::waitForJobs;
using F = VexaDeviceFunctions;

using BasePipelineTest = LibraryPipelineTest;

// The name a compiler thread gave itself: its letter says the queues it
// serves.
std::wstring currentThreadName() {
  using GetThreadDescriptionProc = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so a kernel32 without the function gives an empty name instead of a
  // program that does not load. The step through void (*)() keeps compilers from warning about a
  // cast between unlike function types.
  const auto getThreadDescription = reinterpret_cast<GetThreadDescriptionProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR name = nullptr;
  if (!getThreadDescription || FAILED(getThreadDescription(GetCurrentThread(), &name)))
    return std::wstring();
  std::wstring result = name;
  // The system allocates the string and leaves it to the caller to free, so it is copied first.
  LocalFree(name);
  return result;
}

TEST_F(BasePipelineTest, NewStateDrawsLinkedAtOnceAndTheCompleteOneFollows) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  VexaPipelineWorkers& workers = manager().getWorkers();
  const VexaGraphicsPipelineStateInfo state = triangleState();
  std::wstring compiledBy;
  // The hold must be in place before the first request, or the worker could finish early and the
  // first handle would already be the complete one. The callback writes compiledBy during the job;
  // the test reads it after waitForJobs.
  m_workerHold.hold(spy(), [&] { compiledBy = currentThreadName(); });

  const uint64_t jobs = workers.tasksTotal.load();
  const VexaGraphicsPipelineHandle base = pipeline->getPipelineHandle(state);
  // The count has grown while the worker is still held, so it covers jobs that are queued and not
  // yet done.
  EXPECT_EQ(jobs + 1u, workers.tasksTotal.load());
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), base.handle);
  EXPECT_EQ(0u, base.isOptimized);
  EXPECT_EQ(0x100u, base.attachmentMask);

  m_workerHold.release();
  waitForJobs(workers);
  const VexaGraphicsPipelineHandle complete = pipeline->getPipelineHandle(state);
  EXPECT_EQ(1u, complete.isOptimized);
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), complete.handle);
  // The second request found the finished pipeline and queued no further job.
  EXPECT_EQ(jobs + 1u, workers.tasksTotal.load());
  // Only the threads that serve every queue take the lowest priority.
  EXPECT_EQ(L"vexa-shader-l", compiledBy);
  EXPECT_EQ(1u, manager().getStats().numGraphicsPipelines);
  EXPECT_EQ(2u, manager().getStats().numGraphicsShaders);
}

TEST_F(BasePipelineTest, LinkedAndCompletePipelinesDrawTheSamePixels) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  // The context holds the shader set while it draws.
  pipeline->acquirePipeline();
  const VexaGraphicsPipelineStateInfo state = triangleState();
  // Without the hold the first image might already come from the complete pipeline, and the
  // comparison would prove nothing.
  m_workerHold.hold(spy());
  const VexaGraphicsPipelineHandle base = pipeline->getPipelineHandle(state);
  ASSERT_EQ(0u, base.isOptimized);
  const std::vector<uint32_t> linked = drawTriangle(*pipeline, state, base);

  m_workerHold.release();
  waitForJobs(manager().getWorkers());
  const VexaGraphicsPipelineHandle complete = pipeline->getPipelineHandle(state);
  ASSERT_EQ(1u, complete.isOptimized);
  const std::vector<uint32_t> compiled = drawTriangle(*pipeline, state, complete);
  pipeline->releasePipeline();

  // Compares the whole target pixel by pixel, so the switch from one pipeline to the other between
  // two draws cannot show.
  EXPECT_EQ(linked, compiled);
  // The tint halves red; the clear colour is zero.
  const uint32_t centre = compiled[(TargetSize / 2) * TargetSize + TargetSize / 2];
  EXPECT_NE(0u, centre);
  uint32_t maxRed = 0;
  for (uint32_t pixel : compiled)
    maxRed = std::max(maxRed, pixel & 0xffu);
  // Red is the low byte of a pixel. Full red halved is 127.5, which may round up to 128, hence the
  // upper bound; a tint applied twice would give about 64 and miss the lower one.
  EXPECT_GT(maxRed, 64u);
  EXPECT_LE(maxRed, 128u);
}

// Runs the fixture with the library option forced on; in this mode the linked pipeline is final
// and no complete one replaces it.
class ForcedLibraryTest : public LibraryPipelineTest {
protected:
  ForcedLibraryTest() : LibraryPipelineTest("vexa.enableGraphicsPipelineLibrary=True") {}
};

TEST_F(ForcedLibraryTest, JobsReturnAtOnceAndTheLinkedPipelineStays) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  pipeline->acquirePipeline();
  const VexaGraphicsPipelineStateInfo state = triangleState();
  const VexaGraphicsPipelineHandle base = pipeline->getPipelineHandle(state);
  ASSERT_EQ(0u, base.isOptimized);  // the worker's job compiles nothing
  // Taken after the link exists, so that any later creation, by the worker or by the second
  // request, shows as a difference.
  const uint32_t creates = spy().calls<&F::vkCreateGraphicsPipelines>();

  waitForJobs(manager().getWorkers());
  // Gives back the one acquire of this test. The same handle still comes back below without a new
  // creation, so here the link outlives its last user.
  pipeline->releasePipeline();
  const VexaGraphicsPipelineHandle later = pipeline->getPipelineHandle(state);
  EXPECT_EQ(base.handle, later.handle);
  EXPECT_EQ(0u, later.isOptimized);
  EXPECT_EQ(creates, spy().calls<&F::vkCreateGraphicsPipelines>());
}

TEST_F(BasePipelineTest, WhichStatesMayLinkFromLibraries) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  // With depth clip as dynamic state the libraries need not know its value; without it, turning
  // depth clip off rules out linking. The expected answer therefore depends on the device.
  const bool dynamicDepthClip = device().features().extExtendedDynamicState3.extendedDynamicState3DepthClipEnable;
  using Change = std::function<void(VexaGraphicsPipelineStateInfo&)>;
  // Fixes the arguments that no case varies, so a case names just depth clip, polygon mode,
  // conservative mode and line mode.
  const auto rasterizer = [](bool depthClip, uint32_t polygonMode, uint32_t conservative, uint32_t lineMode) {
    return *VexaRasterizerState::pack(depthClip, polygonMode, 0, conservative, false, lineMode);
  };
  // A blend factor that reads the second source colour is what makes this mode dual-source.
  const auto dualSource = *VexaBlendMode::pack(true, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ZERO,
                                               VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO,
                                               VK_BLEND_OP_ADD, 0xf);
  const struct {
    const char* name;
    Change change;
    bool allowed;
  } cases[] = {
      {"plain triangles", [](auto&) {}, true},
      {"line polygons", [&](auto& s) { s.rs = rasterizer(true, VK_POLYGON_MODE_LINE, 0, 0); }, false},
      {"conservative rasterization", [&](auto& s) { s.rs = rasterizer(true, VK_POLYGON_MODE_FILL, 1, 0); }, false},
      {"line mode on lines",
       [&](auto& s) {
         // The line mode alone does not rule out linking, as the next case shows with triangles;
         // it takes a line topology as well.
         s.ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_LINE_LIST, false, 0);
         s.rs = rasterizer(true, VK_POLYGON_MODE_FILL, 0, 1);
       },
       false},
      {"line mode on triangles", [&](auto& s) { s.rs = rasterizer(true, VK_POLYGON_MODE_FILL, 0, 1); }, true},
      {"depth clip off", [&](auto& s) { s.rs = rasterizer(false, VK_POLYGON_MODE_FILL, 0, 0); }, dynamicDepthClip},
      {"vertex input without attribute", [](auto& s) { s.attributeCount = 1; }, false},
      {"dual-source blending on attachment 0", [&](auto& s) { s.blendModes[0] = dualSource; }, false},
      {"dual-source blending on attachment 1",
       [&](auto& s) {
         // Attachment 1 gets a format, so the blend mode belongs to an attachment that exists. The
         // answer is still yes: the same mode is refused on attachment 0 alone.
         s.rtFormats.setColorFormat(1, VK_FORMAT_R8G8B8A8_UNORM);
         s.blendModes[1] = dualSource;
       },
       true},
      {"swizzle on a written attachment", [](auto& s) { s.colorSwizzles[0] = VexaColorSwizzle::pack(2, 1, 0, 3); },
       false},
      {"swizzle on an attachment nothing writes",
       [](auto& s) {
         s.rtFormats.setColorFormat(1, VK_FORMAT_R8G8B8A8_UNORM);
         // Attachment 1 gets a format and the blend mode of attachment 0, so what sets this case
         // apart from the refused one is that the shader has no output there.
         s.blendModes[1] = s.blendModes[0];
         s.colorSwizzles[1] = VexaColorSwizzle::pack(2, 1, 0, 3);
       },
       true},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so that changes do not add up.
    VexaGraphicsPipelineStateInfo state = triangleState();
    c.change(state);
    EXPECT_EQ(c.allowed, pipeline->canCreateBasePipeline(state)) << c.name;
  }

  // A geometry shader written for triangles with adjacency receives class
  // 8 only from such a topology.
  Rc<StubShader> gs = new StubShader("adjacent", VK_SHADER_STAGE_GEOMETRY_BIT, 0x1, 0x1);
  gs->meta().inputPrimitive = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY;
  gs->meta().outputPrimitive = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  gs->meta().flags.set(VexaShaderFlag::WritesPosition);
  VexaGraphicsShaders withGeometry = shaders();
  withGeometry.gs = gs;
  VexaGraphicsPipeline* geometry = manager().createGraphicsPipeline(withGeometry);
  VexaGraphicsPipelineStateInfo state = triangleState();
  // The state still has its plain triangle topology, which does not match the input the geometry
  // shader declares. Once the topology below is changed to match, the same pipeline accepts the
  // state.
  EXPECT_FALSE(geometry->canCreateBasePipeline(state));
  state.ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY, false, 0);
  EXPECT_TRUE(geometry->canCreateBasePipeline(state));
}

TEST_F(BasePipelineTest, StatesOfTheSameLibrariesShareOneLink) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  pipeline->acquirePipeline();
  const VexaGraphicsPipelineStateInfo first = triangleState();
  m_workerHold.hold(spy());
  const VexaGraphicsPipelineHandle a = pipeline->getPipelineHandle(first);
  ASSERT_EQ(0u, a.isOptimized);
  // Waits until the worker has arrived at the held call, so its compile cannot change the creation
  // count between the two readings.
  m_workerHold.waitForHeld(1);
  const uint32_t creates = spy().calls<&F::vkCreateGraphicsPipelines>();

  // One sample ignores all but the first bit of the mask.
  VexaGraphicsPipelineStateInfo second = first;
  second.sampleMask = 0x1;
  const VexaGraphicsPipelineHandle b = pipeline->getPipelineHandle(second);
  EXPECT_EQ(0u, b.isOptimized);
  EXPECT_EQ(a.handle, b.handle);
  // Not even the second state's complete compile: its key is the first's.
  EXPECT_EQ(creates, spy().calls<&F::vkCreateGraphicsPipelines>());
  m_workerHold.release();
  waitForJobs(manager().getWorkers());
  pipeline->releasePipeline();
}

TEST_F(BasePipelineTest, AFailedLinkIsLoggedOnceAndItsStatesCompileAtOnce) {
  expectErrors("VexaGraphicsPipeline: Failed to create base pipeline: VK_ERROR_OUT_OF_HOST_MEMORY");
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  pipeline->acquirePipeline();

  // Everything the link needs exists, so the link is the next creation.
  const VexaGraphicsPipelineStateInfo first = triangleState();
  VexaGraphicsShaders set = shaders();
  VexaShaderPipelineLibraryKey vsKey;
  vsKey.addShader(set.vs);
  VexaShaderPipelineLibraryKey fsKey;
  fsKey.addShader(set.fs);
  VexaShaderPipelineLibrary* vsLibrary = manager().getShaderPipelineLibrary(vsKey);
  VexaShaderPipelineLibrary* fsLibrary = manager().getShaderPipelineLibrary(fsKey);
  // Both libraries must be built before the failure is armed, or the injected error would hit one
  // of them and not the link. The two handles stay acquired until the matching releases at the
  // end.
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), vsLibrary->acquirePipelineHandle().pipeline);
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), fsLibrary->acquirePipelineHandle().pipeline);
  const VexaStatePartDeviceInfo parts = {};
  // These two libraries are looked up by state, so they are made from the very state and shaders
  // that the request below uses.
  manager().createVertexInputLibrary(VexaGraphicsPipelineVertexInputState(parts, first, set));
  manager().createFragmentOutputLibrary(VexaGraphicsPipelineFragmentOutputState(parts, first, set));

  const uint64_t jobs = manager().getWorkers().tasksTotal.load();
  // The failure is good for one creation: the link takes it, and the complete compile that follows
  // in the same call succeeds.
  spy().fail<&F::vkCreateGraphicsPipelines>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  const VexaGraphicsPipelineHandle a = pipeline->getPipelineHandle(first);
  // The caller gets the complete pipeline from its first request, since there is no link to draw
  // with in the meantime.
  EXPECT_EQ(1u, a.isOptimized);
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), a.handle);

  // A line mode has no effect on triangles: the same libraries and the
  // same complete pipeline, so no creation at all, not even a link.
  const uint32_t creates = spy().calls<&F::vkCreateGraphicsPipelines>();
  VexaGraphicsPipelineStateInfo second = first;
  second.rs = *VexaRasterizerState::pack(true, VK_POLYGON_MODE_FILL, 0, 0, false, 1);
  const VexaGraphicsPipelineHandle b = pipeline->getPipelineHandle(second);
  EXPECT_EQ(1u, b.isOptimized);
  EXPECT_EQ(a.handle, b.handle);
  EXPECT_EQ(creates, spy().calls<&F::vkCreateGraphicsPipelines>());
  // Neither state queued a job, so the complete pipeline was compiled on the calling thread.
  EXPECT_EQ(jobs, manager().getWorkers().tasksTotal.load());
  EXPECT_EQ(1u, m_log.count("VexaGraphicsPipeline: Failed to create base pipeline: VK_ERROR_OUT_OF_HOST_MEMORY"));

  pipeline->releasePipeline();
  vsLibrary->releasePipelineHandle();
  fsLibrary->releasePipelineHandle();
}

TEST_F(BasePipelineTest, TheLastReleaseDestroysLinksAndADrawLinksAgainWithoutACompletePipeline) {
  // Without tracking, the last release would destroy nothing and the count below could not hold.
  if (!device().mustTrackPipelineLifetime())
    GTEST_SKIP() << "pipeline lifetime tracking is off on this device";
  if (!device().features().extExtendedDynamicState3.extendedDynamicState3DepthClipEnable)
    GTEST_SKIP() << "no dynamic depth clip: the second state would not share the libraries";
  expectErrors("VexaGraphicsPipeline: Failed to compile pipeline: VK_ERROR_OUT_OF_HOST_MEMORY");
  // The failed compile dumps its state over many error lines; the
  // validation layer must stay silent all the same (checked at the end).
  expectErrors("err:   ");
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());
  VexaPipelineWorkers& workers = manager().getWorkers();

  pipeline->acquirePipeline();
  const VexaGraphicsPipelineStateInfo first = triangleState();
  // Makes sure that the first request returns the link, whose destruction is checked further down.
  m_workerHold.hold(spy());
  ASSERT_EQ(0u, pipeline->getPipelineHandle(first).isOptimized);
  m_workerHold.release();
  waitForJobs(workers);

  // Same libraries, another complete key: the worker's compile is the
  // only creation, and it fails.
  VexaGraphicsPipelineStateInfo second = first;
  second.rs = *VexaRasterizerState::pack(false, VK_POLYGON_MODE_FILL, 0, 0, false, 0);
  spy().fail<&F::vkCreateGraphicsPipelines>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  const VexaGraphicsPipelineHandle linked = pipeline->getPipelineHandle(second);
  ASSERT_EQ(0u, linked.isOptimized);
  ASSERT_NE(VkPipeline(VK_NULL_HANDLE), linked.handle);
  waitForJobs(workers);
  // The failed compile leaves the state on its link; asking again neither returns a null handle
  // nor logs the error a second time.
  EXPECT_EQ(0u, pipeline->getPipelineHandle(second).isOptimized);

  // The link and both shader libraries go with the last use.
  const uint32_t destroyed = spy().calls<&F::vkDestroyPipeline>();
  pipeline->releasePipeline();
  // One link and two shader libraries make three. The complete pipeline of the first state is not
  // among them, as the next request shows.
  EXPECT_EQ(destroyed + 3u, spy().calls<&F::vkDestroyPipeline>());
  EXPECT_EQ(1u, pipeline->getPipelineHandle(first).isOptimized);

  // The second state has no complete pipeline to fall back on, and its link and shader libraries
  // are gone, so this request has to build them again.
  pipeline->acquirePipeline();
  const VexaGraphicsPipelineHandle relinked = pipeline->getPipelineHandle(second);
  EXPECT_EQ(0u, relinked.isOptimized);
  EXPECT_NE(VkPipeline(VK_NULL_HANDLE), relinked.handle);
  EXPECT_EQ(1u, m_log.count("VexaGraphicsPipeline: Failed to compile pipeline: VK_ERROR_OUT_OF_HOST_MEMORY"));
  pipeline->releasePipeline();
  EXPECT_FALSE(m_log.contains("VUID")) << m_log.text();
}

TEST_F(BasePipelineTest, FragmentOutputLibraryCarriesBothFeedbackLoops) {
  VexaGraphicsPipelineStateInfo state = triangleState();
  state.om = *VexaOutputMergerState::pack(false, 0, 3);
  uint64_t flags = 0;
  spy().onCall<&F::vkCreateGraphicsPipelines>(
      [&](VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo* info, auto...) {
        // The 64-bit flags travel in a structure chained to the create info, so the chain is
        // walked by sType. If none is chained, flags stays 0 and the check below fails.
        for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next; next = next->pNext) {
          if (next->sType == VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO)
            flags = reinterpret_cast<const VkPipelineCreateFlags2CreateInfo*>(next)->flags;
        }
      });
  ASSERT_NE(nullptr, manager().createFragmentOutputLibrary(
                         VexaGraphicsPipelineFragmentOutputState({}, state, shaders())));
  // Equality rather than a test of single bits: an extra flag fails as well as a missing one.
  EXPECT_EQ(0x6000800u | VK_PIPELINE_CREATE_2_DESCRIPTOR_BUFFER_BIT_EXT, flags);
}

}  // namespace
}  // namespace vexa
