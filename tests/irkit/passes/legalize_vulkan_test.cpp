// The legalised compute programs of the corpus on the real driver
// (winevulkan over lavapipe, the validation layer on): one invocation each,
// leaving in every buffer what the interpreter computes from the program
// as written, whose samples read through a nearest sampler.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "irkit/interp/differential.h"
#include "irkit/interp/interpreter.h"
#include "irkit/passes/legalize_corpus.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "support/vulkan_compute_device.h"

namespace irkit::test::interp {

namespace {

// Every seeded buffer gets this many bytes, whatever its declared type, so the driver and the
// interpreter agree on the size that readBack compares.
constexpr uint32_t BufferSize = 64;
constexpr uint32_t ImageSize = 4;

// The comparison relies on the order of ir::ResourceKind: Image1D and every enumerator after it
// count as images. The op code is tested first because operand 4 is read as a kind only for a
// DclSrv.
bool isImage(const ir::Op& declaration) {
  return declaration.getOpCode() == ir::OpCode::DclSrv
      && uint32_t(declaration.getOperand(4).getValue()) >= uint32_t(ir::ResourceKind::Image1D);
}

// One binding per descriptor declaration of the legalised program, in
// declaration order, the order the basic resource mapping gives their
// bindings; an array of descriptors takes one resource per element, the
// one of its register in the program as written.
struct Binding {
  // The element is left at 0 here; users copy the slot and set it for each descriptor of the
  // array.
  ResourceSlot slot;
  VkDescriptorType type;
  uint32_t count;
};

// The index in the returned vector is the binding number later handed to writeDescriptor, so the
// order of the declarations must be kept.
std::vector<Binding> findBindings(const ir::Builder& builder) {
  std::vector<Binding> bindings;
  for (const ir::Op& op : builder.getDeclarations()) {
    // VK_DESCRIPTOR_TYPE_MAX_ENUM marks a declaration that takes no binding. An SRV that is not an
    // image keeps this value too and is skipped below.
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    switch (op.getOpCode()) {
      case ir::OpCode::DclCbv: type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER; break;
      case ir::OpCode::DclUav: type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER; break;
      case ir::OpCode::DclSampler: type = VK_DESCRIPTOR_TYPE_SAMPLER; break;
      case ir::OpCode::DclSrv: type = isImage(op) ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : type; break;
      default: break;
    }
    if (type == VK_DESCRIPTOR_TYPE_MAX_ENUM)
      continue;
    ResourceSlot slot = { .kind = op.getOpCode(), .space = uint32_t(op.getOperand(1).getValue()),
      .index = uint32_t(op.getOperand(2).getValue()), .element = 0 };
    // The count operand may be absent, which means one descriptor. A count of 0 is raised to 1 in
    // the next statement, so the loops over elements run at least once.
    uint32_t count = op.getOperandCount() > 3 ? uint32_t(op.getOperand(3).getValue()) : 1u;
    bindings.push_back({ slot, type, std::max(count, 1u) });
  }
  return bindings;
}

// One dispatch: the seed of the resource contents and the push data.
struct Dispatch {
  uint32_t seed;
  // These 16 bytes must match the push constant size given to createComputePipeline.
  std::array<uint32_t, 4> push;
};

// The product wraps modulo 2^32. Seed 1 gives the words 2654435761, 3, 1 and 0; seed 7 gives
// 1401181143, 9, 7 and 0.
Dispatch makeSeededDispatch(uint32_t seed) {
  return { seed, { seed * 2654435761u, seed + 2u, seed, 0u } };
}

const std::vector<Dispatch> SeededDispatches = {
  makeSeededDispatch(1), makeSeededDispatch(7), makeSeededDispatch(1234567) };

// Every buffer and image the program as written declares, filled from the
// seed: bytes for buffers, small floats (which every sampler returns as
// stored) for the RGBA32F texels of images.
Environment makeSeededEnvironment(const ir::Builder& builder, const Dispatch& dispatch) {
  Environment environment;
  environment.pushData.resize(sizeof(dispatch.push));
  std::memcpy(environment.pushData.data(), dispatch.push.data(), sizeof(dispatch.push));
  // Counts across all bindings and elements, samplers included, so that resources declared side by
  // side get different contents and reading the wrong one shows up in the results.
  uint32_t resource = 0;
  for (const Binding& binding : findBindings(builder)) {
    for (uint32_t element = 0; element < binding.count; element++, resource++) {
      ResourceSlot slot = binding.slot;
      slot.element = element;
      if (binding.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
        Image image = Image::filled(ImageSize, ImageSize, 1, ir::BasicType(ir::ScalarType::F32, 4));
        for (uint32_t t = 0; t < image.texels.size(); t++) {
          // Seed 1, texel 1, component 2 of resource 1 gives 31 + 7 + 2 + 101 = 141, stored as
          // 35.25. The values are quarters from 0 to 1023.75, all exact in F32, so the upload
          // rounds nothing.
          for (uint32_t c = 0; c < 4; c++)
            image.texels[t].scalars[c] = Scalar::of(writeFloat(ir::ScalarType::F32,
              double((dispatch.seed * 31u + t * 7u + c + resource * 101u) % 4096u) * 0.25));
        }
        environment.images[slot] = image;
      } else if (binding.type != VK_DESCRIPTOR_TYPE_SAMPLER) {
        std::vector<uint8_t> bytes(BufferSize);
        // The cast keeps the low 8 bits: seed 1, byte 10 of resource 2 is 31 + 70 + 2 = 103. As 7
        // is odd, the 64 bytes of one buffer all differ, and a read at a wrong offset gives a
        // different byte.
        for (uint32_t b = 0; b < BufferSize; b++)
          bytes[b] = uint8_t(dispatch.seed * 31u + b * 7u + resource);
        environment.buffers[slot] = Memory { .bytes = bytes, .defined = std::vector<uint8_t>(BufferSize, 1) };
      }
    }
  }
  return environment;
}

class LegalizedOnTheDriver : public vexa::test::VulkanComputeDevice {
protected:
  void expectInterpreterResults(const std::vector<LegalizeCorpusEntry>& corpus,
    const std::vector<Dispatch>& dispatches);

  // A sampled RGBA32F image holding the texels, in the layout shaders read.
  VkImageView createSampledImage(const Image& image);
  VkSampler createNearestSampler();
};

VkImageView LegalizedOnTheDriver::createSampledImage(const Image& texels) {
  // The image is filled by a buffer copy and then sampled, hence the two usage bits.
  const Image2D created = createImage2D(texels.width, texels.height, VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  const VkImage image = created.image;

  // Four floats per texel without padding, the layout of VK_FORMAT_R32G32B32A32_SFLOAT: a 4 by 4
  // image takes 64 floats, or 256 bytes.
  std::vector<float> floats;
  for (const Value& texel : texels.texels) {
    for (uint32_t c = 0; c < 4; c++)
      floats.push_back(asF32(texel, c));
  }
  VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
  VkBuffer staging = createHostBuffer(floats.size() * sizeof(float), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &stagingMemory);
  void* mapped = nullptr;
  EXPECT_EQ(VK_SUCCESS, m_device->vkMapMemory(device(), stagingMemory, 0, VK_WHOLE_SIZE, 0, &mapped));
  // EXPECT_EQ does not leave the function, so a failed map gets here with a null pointer. Nothing
  // flushes the range after the copy, which therefore counts on host-coherent memory.
  if (mapped)
    std::memcpy(mapped, floats.data(), floats.size() * sizeof(float));
  m_device->vkUnmapMemory(device(), stagingMemory);

  VkImageSubresourceRange range = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
  // Records one layout change of the whole image. The order of the arguments matters: the access
  // masks and stages before the change must cover the work that the masks and stages after it wait
  // for.
  auto transition = [&] (VkCommandBuffer cmd, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
      VkAccessFlags dst, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
    VkImageMemoryBarrier barrier = { };
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = src;
    barrier.dstAccessMask = dst;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    m_device->vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
  };
  submitAndWait([&] (VkCommandBuffer cmd) {
    // An old layout of UNDEFINED lets the driver drop the previous contents, which is fine as the
    // copy overwrites every texel. Nothing has to be waited for, hence the empty source access
    // mask.
    transition(cmd, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The zeroed row length and image height tell Vulkan that the rows in the buffer are packed as
    // tightly as imageExtent says.
    VkBufferImageCopy region = { };
    region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    region.imageExtent = { texels.width, texels.height, 1 };
    m_device->vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Makes the copied texels visible to compute shaders, including those of later submissions to
    // the same queue. The final layout must equal the one named in the descriptor that
    // expectInterpreterResults writes.
    transition(cmd, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  });

  return created.view;
}

VkSampler LegalizedOnTheDriver::createNearestSampler() {
  // The fields left at zero matter too: the level of detail is clamped to 0, and comparison,
  // anisotropy and unnormalised coordinates are off.
  VkSamplerCreateInfo info = { };
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = VK_FILTER_NEAREST;
  info.minFilter = VK_FILTER_NEAREST;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  VkSampler sampler = VK_NULL_HANDLE;
  EXPECT_EQ(VK_SUCCESS, m_device->vkCreateSampler(device(), &info, nullptr, &sampler));
  // The handle is captured by value because the local is gone when the cleanup runs; the device
  // must still exist at that point.
  m_cleanup.push_back([this, sampler] { m_device->vkDestroySampler(device(), sampler, nullptr); });
  return sampler;
}

// Interprets each compute program as written, runs its legalised form on the driver from the same
// resource contents, and compares the buffers byte by byte. A failed ASSERT returns from here and
// skips the remaining programs, while a failed EXPECT lets them go on.
void LegalizedOnTheDriver::expectInterpreterResults(const std::vector<LegalizeCorpusEntry>& corpus,
    const std::vector<Dispatch>& dispatches) {
  for (const LegalizeCorpusEntry& entry : corpus) {
    if (!entry.compute)
      continue;
    SCOPED_TRACE(entry.name);

    // The text is parsed twice because the passes work on the builder itself: this copy stays as
    // written for the interpreter and the seeded environment, the other is legalised and lowered.
    IrProgram original = parseIr(entry.text);
    resolveDescriptorTypes(original);
    IrProgram program = parseIr(entry.text);
    resolveDescriptorTypes(program);
    ASSERT_TRUE(ir::legalize(program.builder, getCorpusOptions()));
    Lowering lowering = lowerProgram(program.builder);
    ASSERT_TRUE(lowering.succeeded);

    // Bindings come from the legalised program, while the environment is built from the original.
    // The two meet only through the register slots that findRegister looks up.
    std::vector<Binding> bindings = findBindings(program.builder);
    std::vector<DescriptorBinding> descriptors;
    for (const Binding& binding : bindings)
      descriptors.push_back({ .type = binding.type, .count = binding.count });
    ComputePipeline pipeline = createComputePipeline(lowering.words, descriptors, 16);
    VkSampler sampler = createNearestSampler();

    // The pipeline and the sampler serve all dispatches of a program. Its descriptors are
    // rewritten for each one, which is allowed only because submitAndWait has finished the
    // previous dispatch.
    for (const Dispatch& dispatch : dispatches) {
      Environment environment = makeSeededEnvironment(original.builder, dispatch);
      // Each written buffer with the slot of its register in the program
      // as written.
      std::vector<std::pair<ResourceSlot, VkDeviceMemory>> written;
      for (uint32_t b = 0; b < bindings.size(); b++) {
        for (uint32_t element = 0; element < bindings[b].count; element++) {
          ResourceSlot slot = bindings[b].slot;
          slot.element = element;
          VkDescriptorType type = bindings[b].type;
          if (type == VK_DESCRIPTOR_TYPE_SAMPLER) {
            // A descriptor of type SAMPLER uses neither the view nor the layout. Every sampler of
            // the program, whatever its register, gets the same nearest one.
            VkDescriptorImageInfo info = { sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED };
            writeDescriptor(pipeline, type, &info, nullptr, b, element);
          } else if (type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
            const Image* image = findRegister(environment.images, slot);
            ASSERT_NE(nullptr, image) << "no image for register " << slot.index + element;
            // The texels depend on the seed, so each dispatch needs an image of its own.
            VkDescriptorImageInfo info = { VK_NULL_HANDLE, createSampledImage(*image),
              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL };
            writeDescriptor(pipeline, type, &info, nullptr, b, element);
          } else {
            const Memory* memory = findRegister(environment.buffers, slot);
            ASSERT_NE(nullptr, memory) << "no buffer for register " << slot.index + element;
            VkDeviceMemory bufferMemory = VK_NULL_HANDLE;
            // findBindings yields just four types, so what reaches this branch is a uniform or a
            // storage buffer.
            VkBuffer buffer = createHostBuffer(memory->size(), type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
              ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &bufferMemory);
            void* mapped = nullptr;
            EXPECT_EQ(VK_SUCCESS, m_device->vkMapMemory(device(), bufferMemory, 0, VK_WHOLE_SIZE, 0, &mapped));
            if (mapped)
              std::memcpy(mapped, memory->bytes.data(), memory->size());
            m_device->vkUnmapMemory(device(), bufferMemory);
            VkDescriptorBufferInfo info = { buffer, 0, VK_WHOLE_SIZE };
            writeDescriptor(pipeline, type, nullptr, &info, b, element);
            // Uniform buffers are recorded too, so the comparison also expects the constant
            // buffers to keep their contents.
            written.push_back({ slot, bufferMemory });
          }
        }
      }

      // The barrier makes the shader's writes available to the host. Without it, readBack could
      // see old bytes even after the wait.
      submitAndWait([&] (VkCommandBuffer cmd) {
        recordDispatch(cmd, pipeline, dispatch.push.data(), sizeof(dispatch.push), 1, 1);
        pipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
          VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
      });

      // The hook has to be in place before the run, as it stands in for the sampler on the
      // interpreter's side. The uploads only copied out of the environment, so the interpreter
      // starts from the same bytes as the driver.
      environment.hook = makePointSampleHook(original.builder, environment);
      RunResult result = run(original.builder, environment);
      ASSERT_EQ(Status::Ok, result.status) << result.message;
      for (const auto& [slot, memory] : written) {
        const Memory* expected = findRegister(result.buffers, slot);
        ASSERT_NE(nullptr, expected);
        // The whole buffer is compared, so a stray write outside the bytes that the program should
        // change fails as well.
        EXPECT_EQ(expected->bytes, readBack<uint8_t>(memory, expected->size()))
          << "register " << slot.index + slot.element << " seed " << dispatch.seed;
      }
    }
  }
}

TEST_F(LegalizedOnTheDriver, ComputeProgramsMatchTheInterpreter) {
  expectInterpreterResults(getLegalizeCorpus(), SeededDispatches);
}

TEST_F(LegalizedOnTheDriver, ComputedComponentsMatchTheInterpreter) {
  expectInterpreterResults(getComputedComponentCorpus(), SeededDispatches);
}

TEST_F(LegalizedOnTheDriver, AtomicSignednessMatchesTheInterpreter) {
  expectInterpreterResults(getAtomicSignednessCorpus(), SeededDispatches);
}

// Push words whose second word is 0 to 3 take every branch of the picks.
TEST_F(LegalizedOnTheDriver, DescriptorSelectionsMatchTheInterpreter) {
  // A copy, since SeededDispatches is shared by all the tests of this fixture.
  std::vector<Dispatch> dispatches = SeededDispatches;
  for (uint32_t word : { 0u, 1u, 2u, 3u })
    dispatches.push_back({ 10u + word, { word, word, 0u, 0u } });
  expectInterpreterResults(getDescriptorSelectionCorpus(), dispatches);
}

// Push words of 0, 1, 8 and 9, and seeds of both parities for the buffer
// words, pick each constant buffer of the array whatever bit a program
// takes its descriptor index from.
TEST_F(LegalizedOnTheDriver, ComputedDescriptorsMatchTheInterpreter) {
  std::vector<Dispatch> dispatches = SeededDispatches;
  // The four added seeds are even and the shared ones odd, which flips the lowest bit of every
  // buffer byte. The push words cover bits 0 and 3 in all combinations: 0 has neither, 1 just bit
  // 0, 8 just bit 3, and 9 both.
  dispatches.push_back({ 2, { 0u, 0u, 0u, 0u } });
  dispatches.push_back({ 4, { 1u, 1u, 1u, 1u } });
  dispatches.push_back({ 6, { 8u, 9u, 8u, 9u } });
  dispatches.push_back({ 8, { 9u, 8u, 9u, 8u } });
  expectInterpreterResults(getComputedDescriptorCorpus(), dispatches);
}

}

}
