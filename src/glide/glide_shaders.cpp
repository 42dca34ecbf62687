/*
 * Builds the vertex and fragment shader objects of the fixed-function pipeline from embedded
 * SPIR-V arrays. Each creation function describes the resources and push-data ranges its shader
 * uses, then hands that description and the code to CreateShader. The descriptions must agree with
 * the shader sources and with the offsets in the push-data header, since both stages share the
 * block at offset 0.
 */
#include "glide/glide_shaders.h"

#include <iterator>

#include <vulkan/vulkan.h>

#include "backend/shaders/spirv_shader.h"
#include "glide/glide_push_data.h"
#include "glide_ff_frag.h"
#include "glide_ff_vert.h"

namespace vexa {

namespace {

// Both stages use set 3, binding 0 for the specialisation data; only the stage in the key differs.
constexpr VexaBindingKey kSpecConstsKey(uint8_t stage) { return {.stage = stage, .set = 3, .binding = 0}; }

constexpr VexaPushDataBlock kSharedPushData = {
    .stages = 0, .alignment = 4, .offset = kGlideSharedPushOffset, .size = sizeof(GlideSharedPushData)};

// Bit 0 of a binding's flags marks a constant buffer, bit 2 a sampler whose
// heap index the backend writes into push data.
constexpr uint8_t kConstantBuffer = 1u << 0;
constexpr uint8_t kIndexInPushData = 1u << 2;

// N is the count of 32-bit words, not bytes, deduced from the array type; a plain pointer would
// not compile.
template <size_t N>
Rc<VexaShader> CreateShader(const uint32_t (&code)[N], const VexaShaderCreateInfo& info) {
  return new VexaSpirvShader(info, VexaSpirvCodeBuffer(uint32_t(N), code));
}

// The three samplers share set 0, binding 0 and differ in resourceIndex and pushOffset. Each index
// takes two bytes, so TMUs 0, 1 and 2 lie at 72, 74 and 76, counted from the start of the push
// data and not of the pixel-stage range.
constexpr VexaBindingDesc SamplerBinding(uint32_t tmu) {
  return {.set = 0, .binding = 0, .resourceIndex = tmu, .descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER,
          .arraySize = 1, .access = VK_ACCESS_SHADER_READ_BIT, .flags = kIndexInPushData,
          .pushOffset = kGlideSamplerIndexOffset + 2 * tmu};
}

}  // namespace

// The vertex stage declares no bindings and no push range of its own.
Rc<VexaShader> GlideCreateFixedFunctionVS() {
  VexaShaderCreateInfo info;
  info.sharedPushData = kSharedPushData;
  info.specDataKey = kSpecConstsKey(VexaStageVertex);
  info.debugName = "FF VS";
  return CreateShader(glide_ff_vert, info);
}

Rc<VexaShader> GlideCreateFixedFunctionFS() {
  // The images are one binding with an array of three, while the samplers are three entries,
  // because each has its own push offset.
  const VexaBindingDesc bindings[] = {
      {.set = 2, .binding = 2, .resourceIndex = 2, .descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
       .arraySize = 1, .access = VK_ACCESS_UNIFORM_READ_BIT, .flags = kConstantBuffer},
      {.set = 1, .binding = 0, .resourceIndex = 0, .descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
       .arraySize = 3, .viewType = VK_IMAGE_VIEW_TYPE_2D, .access = VK_ACCESS_SHADER_READ_BIT},
      SamplerBinding(0),
      SamplerBinding(1),
      SamplerBinding(2),
  };
  // The sampler indices are words 10 and 11 of the pixel-stage range.
  constexpr uint32_t kIndexDword = (kGlideSamplerIndexOffset - kGlideFfpsPushOffset) / 4;

  VexaShaderCreateInfo info;
  info.bindingCount = uint32_t(std::size(bindings));
  // info refers to the local array, so it must not be used after this function returns.
  info.bindings = bindings;
  info.sharedPushData = kSharedPushData;
  // The range covers bytes 32 to 79. kIndexDword is (72 - 32) / 4 = 10, so the mask is 0xC00 and
  // marks the last two of its 12 words.
  info.localPushData = {.stages = 0, .alignment = 4, .offset = kGlideFfpsPushOffset, .size = kGlideFfpsPushSize,
                        .dwordMask = 3ull << kIndexDword};
  info.samplerHeapKey = {.stage = VexaStageFragment, .set = 0, .binding = 0};
  info.specDataKey = kSpecConstsKey(VexaStageFragment);
  info.debugName = "FF FS";
  return CreateShader(glide_ff_frag, info);
}

// Each call creates a new pair, so a caller that wants to share the shaders has to keep the
// returned references.
GlideFixedFunctionShaders GlideCreateShaders() {
  GlideFixedFunctionShaders shaders;
  shaders.vertexShader = GlideCreateFixedFunctionVS();
  shaders.fragmentShader = GlideCreateFixedFunctionFS();
  return shaders;
}

}  // namespace vexa
