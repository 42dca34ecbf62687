/*
 * Tests the state a shader shares between threads, and the equality and hash of the linkage that
 * describes its neighbours. A stub with slow metadata makes concurrent callers overlap, so that a
 * second fill or a half-filled result would show.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "backend/shaders/shader.h"

namespace vexa {
namespace {

// A shader whose metadata takes a while to build, so that callers meet
// while the first one is still filling it.
class SlowShader : public VexaShader {
public:
  // Mutable because the const getter counts its calls, and atomic because several threads could
  // enter that getter at once.
  mutable std::atomic<uint32_t> metadataCalls = 0;

  VexaBindingLayout getLayout() const override { return VexaBindingLayout(0x10); }
  VexaShaderMetadata getShaderMetadata() const override {
    metadataCalls++;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    VexaShaderMetadata meta;
    meta.stage = 0x10;
    // Eight outputs give the result a known size, so a caller that sees the list too early reads a
    // count other than 8.
    for (uint8_t location = 0; location < 8; location++) {
      VexaShaderIoVar var;
      var.location = location;
      var.componentCount = 4;
      meta.outputs.add(var);
    }
    return meta;
  }
  void compile() override {}
  VexaSpirvCodeBuffer getCode(const VexaBindingLookup*, const VexaShaderLinkage*) const override { return {}; }
  void dump(std::ostream&) const override {}
  std::string debugName() const override { return "slow"; }
};

TEST(ShaderTest, IdsAreConsecutiveAndTheLibraryCompileIsClaimedOnce) {
  Rc<SlowShader> first = new SlowShader();
  Rc<SlowShader> second = new SlowShader();
  EXPECT_NE(0u, first->uniqueId());
  // Holds only while nothing else creates a shader between the two.
  EXPECT_EQ(first->uniqueId() + 1u, second->uniqueId());

  // Each thread adds 1 if its claim succeeds and 0 if not, so the sum is the number of winners.
  std::atomic<uint32_t> claims = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++)
    threads.emplace_back([&] { claims += first->claimLibraryCompile(); });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(1u, claims.load());
}

TEST(ShaderTest, MetadataIsFilledOnceAndSharedByConcurrentCallers) {
  Rc<SlowShader> shader = new SlowShader();
  constexpr int ThreadCount = 8;
  std::atomic<int> ready = 0;
  const VexaShaderMetadata* seen[ThreadCount] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < ThreadCount; i++) {
    threads.emplace_back([&, i] {
      ready++;
      // Spins until all eight threads have started, so that they request the metadata together
      // instead of one after another.
      while (ready.load() < ThreadCount) {
      }
      // Each thread writes its own slot, and the slots are read after the joins, so no lock is
      // needed.
      seen[i] = &shader->metadata();
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_EQ(1u, shader->metadataCalls.load());
  for (const VexaShaderMetadata* meta : seen) {
    EXPECT_EQ(seen[0], meta);
    EXPECT_EQ(8u, meta->outputs.size());
  }
}

TEST(ShaderTest, LinkageEqualityAndHash) {
  VexaShaderLinkage base;
  // Four zero bytes, then 32 zero swizzle words, through 32-bit FNV-1a.
  EXPECT_EQ(0x17e22395u, base.hash());

  VexaShaderLinkage ignored;
  ignored.inputPrimitive = 3;
  ignored.producerStage = 0x1;
  // Input primitive and producer stage take no part in equality, so they must not change the hash
  // either: equal keys with different hashes would miss each other in a hash table.
  EXPECT_TRUE(base.eq(ignored));
  EXPECT_EQ(base.hash(), ignored.hash());

  VexaShaderIoVar output;
  output.location = 1;
  output.componentCount = 4;
  output.semanticName = "TEXCOORD";
  VexaShaderLinkage withOutput;
  withOutput.producerOutputs.add(output);

  VexaShaderLinkage swizzled;
  swizzled.outputSwizzles[3].b = VK_COMPONENT_SWIZZLE_R;
  VexaShaderLinkage otherComponent;
  // The same variable is reused with one change at a time. The component goes back to 0 before the
  // name changes, so `otherName` differs from `withOutput` in the last letter alone.
  output.component = 1;
  otherComponent.producerOutputs.add(output);
  VexaShaderLinkage otherName;
  output.component = 0;
  output.semanticName = "TEXCOORE";
  otherName.producerOutputs.add(output);
  VexaShaderLinkage flat;
  flat.flatShading = 1;

  const VexaShaderLinkage* distinct[] = {&base, &withOutput, &swizzled, &otherComponent, &otherName, &flat};
  for (const VexaShaderLinkage* a : distinct) {
    for (const VexaShaderLinkage* b : distinct) {
      // Entries are compared by address, so a linkage must equal itself and none of the other
      // five.
      EXPECT_EQ(a == b, a->eq(*b));
      if (a != b) {
        // Unequal keys may collide in general, but these six are required not to, which shows that
        // each changed field reaches the hash.
        EXPECT_NE(a->hash(), b->hash());
      }
    }
  }
}

}  // namespace
}  // namespace vexa
