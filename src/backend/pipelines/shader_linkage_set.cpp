/*
 * Works out, for the shaders of one pipeline, what each stage has to match in the stage before it
 * and in the fixed-function state. The constructor walks the stages in pipeline order, remembers
 * the last one present as producer and fills a linkage for each shader it finds. The result is
 * compared with eq and hashed stage by stage.
 */
#include "backend/pipelines/shader_linkage_set.h"

#include "backend/pipelines/pipeline_state_parts.h"
#include "backend/shaders/shader_log.h"
#include "util/fnv_hash.h"
#include "util/format.h"

namespace vexa {

// Strips and fans collapse onto their list type, since a geometry shader receives separate
// primitives whichever way they were assembled.
uint32_t topologyClass(uint32_t g, uint32_t t) {
  switch (t) {
    case VK_PRIMITIVE_TOPOLOGY_POINT_LIST:
      return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST:
    case VK_PRIMITIVE_TOPOLOGY_LINE_STRIP:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY:
    case VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY:
      // Adjacency survives only if the shader declares it: a line strip with adjacency gives
      // LINE_LIST_WITH_ADJACENCY for such a shader and plain LINE_LIST for others.
      return g == VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY ? g : uint32_t(VK_PRIMITIVE_TOPOLOGY_LINE_LIST);
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY:
    case VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY:
      return g == VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY ? g : uint32_t(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    default:
      break;
  }
  // Patch lists also end up here, as they have no case of their own.
  logShaderError(str::format("Unhandled primitive topology ", VkPrimitiveTopology(t)));
  return VexaNoneValue;
}

VexaShaderLinkageSet::VexaShaderLinkageSet(const VexaGraphicsShaders& shaders,
                                           const VexaGraphicsPipelineStateInfo& state) {
  // The order must match that of stages, because the literal indices 0, 3 and 4 below stand for
  // vertex, geometry and fragment.
  const Rc<VexaShader>* slots[StageCount] = {&shaders.vs, &shaders.tcs, &shaders.tes, &shaders.gs, &shaders.fs};
  const VexaShader* producer = nullptr;
  for (uint32_t s = 0; s < StageCount; s++) {
    const VexaShader* shader = slots[s]->ptr();
    if (!shader)
      continue;
    VexaShaderLinkage& linkage = stages[s];

    // No shader precedes the vertex stage, so the vertex attributes play the producer: attributes
    // at locations 0 and 2 give the mask 0b101.
    if (s == 0) {
      uint32_t locations = 0;
      for (uint32_t i = 0; i < state.attributeCount; i++)
        locations |= 1u << state.attributes[i].location();
      linkage.producerOutputs = VexaShaderIo::forLocationMask(locations);
    } else if (producer) {
      const VexaShaderMetadata& produced = producer->metadata();
      linkage.producerStage = produced.stage;
      linkage.producerOutputs = produced.outputs;
      linkage.semanticIo = produced.flags.test(VexaShaderFlag::SemanticIo);
    }

    if (s == 3) {
      uint32_t t = state.ia.primitiveTopology();
      if (shaders.tcs && shaders.tcs->metadata().flags.test(VexaShaderFlag::PointMode))
        t = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
      else if (shaders.tes)
        t = shaders.tes->metadata().outputPrimitive;
      linkage.inputPrimitive = topologyClass(shader->metadata().inputPrimitive, t);
    }

    if (s == 4) {
      const VexaShaderMetadata& meta = shader->metadata();
      const VexaBlendMode& first = state.blendModes[0];
      linkage.dualSourceBlend = first.blendEnable() && blendReadsSecondSource(first);
      linkage.flatShading = state.rs.flatShading() && meta.flatInputMask;
      linkage.singleSampleRaster = state.ms.sampleCount() != 1u && state.rs.sampleCount() == 1u;
      const uint32_t outputs = meta.outputs.getLocationMask();
      for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::MaxColorAttachments; i++) {
        // A skipped attachment keeps its default swizzle, so a swizzle that has no effect doesn't
        // make two sets differ.
        if (!(outputs & (1u << i)) || !state.blendModes[i].writeMask() || !state.rtFormats.colorCode(i))
          continue;
        const VexaColorSwizzle swizzle = state.colorSwizzles[i];
        // Vulkan numbers its component swizzles from R = 3 to A = 6, hence component 2 becomes 5,
        // which is B.
        linkage.outputSwizzles[i] = {
            VkComponentSwizzle(swizzle.component(0) + 3u), VkComponentSwizzle(swizzle.component(1) + 3u),
            VkComponentSwizzle(swizzle.component(2) + 3u), VkComponentSwizzle(swizzle.component(3) + 3u)};
      }
    }
    // Absent stages never get here, so with only vertex and fragment shaders the fragment stage
    // links to the vertex outputs.
    producer = shader;
  }
}

bool VexaShaderLinkageSet::eq(const VexaShaderLinkageSet& other) const {
  for (uint32_t s = 0; s < StageCount; s++) {
    if (!stages[s].eq(other.stages[s]))
      return false;
  }
  return true;
}

uint32_t VexaShaderLinkageSet::hash() const {
  uint32_t h = FnvBasis;
  for (const VexaShaderLinkage& linkage : stages)
    h = fnvFold(h, linkage.hash());
  return h;
}

}  // namespace vexa
