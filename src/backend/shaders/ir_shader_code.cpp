/*
 * Lowers the stored IR to SPIR-V for one pipeline, or for a standalone library when no linkage is
 * given. lowerCode rebuilds the IR, lets I/O passes adapt it to the neighbouring stage and the
 * pipeline state, then runs the SPIR-V builder; getCode adds a check against the device's missing
 * features. The passes change only the rebuilt copy, so one shader can serve pipelines with
 * different linkage. The helpers translate Vulkan and SPIR-V numbering into that of the IR, and
 * buildIoMap does so for whole variable lists.
 */
#include <bit>
#include <optional>

#include "backend/pipelines/graphics_state.h"
#include "backend/shaders/ir_shader.h"
#include "backend/shaders/ir_shader_features.h"
#include "backend/shaders/ir_shader_resource_mapping.h"
#include "backend/shaders/ir_shader_spirv_options.h"
#include "backend/shaders/irkit_logger.h"
#include "irkit/passes/io/io_pass.h"
#include "irkit/spirv/spirv_builder.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

// Lies outside the built-in numbers irBuiltInOf returns, which end at 29.
constexpr uint32_t NoIrBuiltIn = 0xffu;

// The IR primitive a geometry shader reads for a Vulkan input topology.
irkit::ir::PrimitiveType gsPrimitiveOfTopology(uint32_t topology) {
  // The cases are VkPrimitiveTopology values. Lists, strips and fans of one primitive fall
  // together, since a geometry shader sees single primitives; point lists and all values not
  // listed give Points.
  switch (topology) {
    case 1:
    case 2: return irkit::ir::PrimitiveType::Lines;
    case 3:
    case 4:
    case 5: return irkit::ir::PrimitiveType::Triangles;
    case 6:
    case 7: return irkit::ir::PrimitiveType::LinesAdj;
    case 8:
    case 9: return irkit::ir::PrimitiveType::TrianglesAdj;
    default: return irkit::ir::PrimitiveType::Points;
  }
}

irkit::ir::ShaderStage irStageOf(uint32_t stage) {
  switch (stage) {
    case VexaStageVertex: return irkit::ir::ShaderStage::Vertex;
    case VexaStageTessControl: return irkit::ir::ShaderStage::Hull;
    case VexaStageTessEval: return irkit::ir::ShaderStage::Domain;
    case VexaStageGeometry: return irkit::ir::ShaderStage::Geometry;
    case VexaStageFragment: return irkit::ir::ShaderStage::Pixel;
    case VexaStageCompute: return irkit::ir::ShaderStage::Compute;
    // A value that is no single known stage maps to an IR stage of 0 instead of failing.
    default: return irkit::ir::ShaderStage(0);
  }
}

// The IR built-in of a SPIR-V one; NoIrBuiltIn leaves it out of the map.
uint32_t irBuiltInOf(int32_t builtIn, uint32_t stage) {
  switch (builtIn) {
    case 0:
    case 15: return 0;
    case 1: return 27;
    case 3: return 1;
    case 4: return 2;
    case 5:
    case 42: return 3;
    case 6:
    case 43: return 4;
    case 7: return 5;
    // InvocationId has a different IR built-in in geometry and tessellation control shaders; in
    // any other stage it is left out.
    case 8: return stage == VexaStageGeometry ? 9 : stage == VexaStageTessControl ? 11 : NoIrBuiltIn;
    case 9: return 6;
    case 10: return 7;
    case 11: return 14;
    case 12: return 13;
    case 13: return 12;
    case 14: return 10;
    case 16: return 29;
    case 17: return 19;
    case 18: return 16;
    case 19: return 17;
    case 20: return 18;
    case 22: return 20;
    case 26: return 23;
    case 27: return 25;
    case 28: return 24;
    case 29: return 26;
    case 5014: return 21;
    case 5264: return 22;
    default: return NoIrBuiltIn;
  }
}

// A render target's component index for a Vulkan swizzle: R-A pick one,
// identity, ZERO, ONE and anything else keep the component.
uint8_t swizzleSelector(VkComponentSwizzle swizzle, uint8_t component) {
  // The enum runs R, G, B, A without gaps, so the subtraction gives 0 to 3: B becomes 2 whatever
  // the component. IDENTITY, ZERO and ONE lie below R and return the component passed in.
  return swizzle >= VK_COMPONENT_SWIZZLE_R && swizzle <= VK_COMPONENT_SWIZZLE_A
             ? uint8_t(swizzle - VK_COMPONENT_SWIZZLE_R)
             : component;
}

}  // namespace

irkit::ir::IoMap VexaIrShader::buildIoMap(const VexaShaderIo& io, uint32_t stage) {
  irkit::ir::IoMap map;
  for (const VexaShaderIoVar& var : io) {
    // One bit per component: a count of 2 gives 0b11, which a first component of 2 shifts to
    // 0b1100 below.
    const uint32_t mask = (1u << var.componentCount) - 1u;
    if (!var.isBuiltIn()) {
      // Bit 6 sets patch variables apart, so patch location 3 becomes 0x43 and cannot collide with
      // the ordinary location 3. Locations must stay below 64 to leave that bit free.
      const uint8_t location = uint8_t((var.isPatch << 6) | var.location);
      map.add({location, uint8_t(mask << var.component)}, {var.semanticName, var.semanticIndex});
      continue;
    }
    const uint32_t builtIn = irBuiltInOf(var.builtIn, stage);
    // Bit 7 marks a built-in, keeping it clear of the location keys. A built-in carries no
    // semantic, and one without an IR counterpart is skipped.
    if (builtIn != NoIrBuiltIn)
      map.add({uint8_t(0x80u | builtIn), uint8_t(mask)}, {});
  }
  return map;
}

VexaSpirvCodeBuffer VexaIrShader::getCode(const VexaBindingLookup* bindings, const VexaShaderLinkage* linkage) const {
  // The feature check needs the finished SPIR-V, so it follows lowering. dump calls lowerCode
  // directly and thereby avoids the check.
  VexaSpirvCodeBuffer code = lowerCode(bindings, linkage);
  checkIndexingFeatures(m_debugName, code, m_createInfo.missingFeatures);
  return code;
}

VexaSpirvCodeBuffer VexaIrShader::lowerCode(const VexaBindingLookup* bindings, const VexaShaderLinkage* linkage) const {
  // Comes first because the serialized bytes and the stage read below exist only after
  // compilation.
  ensureCompiled("getCode()");
  VexaIrkitLogger irkitLog(m_debugName);

  irkit::ir::Builder builder;
  deserializeIr(builder);

  const uint32_t stage = m_metadata.stage;
  const bool fragment = stage == VexaStageFragment;
  const bool sampleRate = fragment && (m_createInfo.flags & VexaIrFlagSampleRate);
  // An I/O pass that cannot adapt the program fails the call rather than
  // leave code that does not fit the pipeline.
  const auto require = [&](bool done, const char* step) {
    if (!done)
      throw VexaError(str::format(m_debugName, ": Failed to ", step));
  };
  // Stays at its default for compute and for linked pipelines; only the library path assigns it.
  irkit::ir::SsaDef specData;
  {
    irkit::ir::IoPass pass(builder);
    if (fragment)
      pass.widenPixelOutputs();

    // Without linkage the neighbouring stages and the pipeline state are unknown, so
    // specialization constants are read from a buffer and the linkage-dependent passes are
    // skipped.
    if (!linkage) {
      if (stage != VexaStageCompute) {
        const std::optional<irkit::ir::SsaDef> buffer =
            pass.lowerSpecConstants(7, 0, VexaGraphicsPipelineStateInfo::SpecConstantCount);
        require(buffer.has_value(), "lower specialization constants");
        specData = *buffer;
      }
      // Nothing tells here whether rasterization will be single-sampled, so the flag alone
      // decides.
      if (sampleRate)
        pass.enableSampleRateShading();
    } else {
      if (fragment && linkage->flatShading && m_metadata.flatInputMask)
        pass.forceFlatInputs(m_metadata.flatInputMask);
      // The raw topologies are compared, so a triangle strip against a triangle list still calls
      // the pass, although both translate to Triangles.
      if (stage == VexaStageGeometry && linkage->inputPrimitive != m_metadata.inputPrimitive)
        require(pass.changeGsInputPrimitive(gsPrimitiveOfTopology(linkage->inputPrimitive)), "change the input primitive");

      if (fragment) {
        // Dual-source blending keeps just the two outputs named in this map; the pass demotes the
        // others.
        if (linkage->dualSourceBlend) {
          irkit::ir::IoMap keep;
          keep.add(irkit::ir::IoKey::fromBits(0x0F00), {});
          keep.add(irkit::ir::IoKey::fromBits(0x0F01), {});
          require(pass.demoteUnmappedOutputs(keep), "demote outputs");
        }
        irkit::ir::OutputSwizzle swizzles[8];
        // Clearing the lowest set bit visits each written location once: mask 0b101 handles 0 and
        // then 2. Entries for locations not written keep their default selectors.
        for (uint32_t mask = m_metadata.outputs.getLocationMask(); mask; mask &= mask - 1) {
          const uint32_t location = uint32_t(std::countr_zero(mask));
          // Checked before indexing, as the swizzle array ends at location 7.
          if (location > 7)
            throw VexaError(str::format(m_debugName, ": Render target out of range: ", location));
          const VkComponentMapping& mapping = linkage->outputSwizzles[location];
          swizzles[location].selectors = {swizzleSelector(mapping.r, 0), swizzleSelector(mapping.g, 1),
                                          swizzleSelector(mapping.b, 2), swizzleSelector(mapping.a, 3)};
        }
        require(pass.applyOutputSwizzles(8, swizzles), "swizzle outputs");
      }

      // Semantic matching needs both the pipeline to ask for it and this shader to carry
      // semantics.
      const bool matchSemantics = linkage->semanticIo && m_metadata.flags.test(VexaShaderFlag::SemanticIo);
      if (stage != VexaStageCompute) {
        // Inputs that already fit the producer's outputs are left alone; the maps are built only
        // on a mismatch.
        if (!VexaShaderIo::checkCompatibility(stage, m_metadata.inputs, linkage->producerStage,
                                              linkage->producerOutputs, matchSemantics)) {
          const irkit::ir::IoMap producer = buildIoMap(linkage->producerOutputs, linkage->producerStage);
          if (matchSemantics)
            require(pass.linkInputsBySemantic(producer), "link inputs by semantic");
          require(pass.matchInputsToProducer(irStageOf(linkage->producerStage), producer), "match inputs to the producer");
        }
        // The control shader places patch constants from its own outputs and the evaluation shader
        // from its producer's outputs. Both work from the list of the same stage, which is what
        // lets their locations agree.
        if (stage == VexaStageTessControl)
          require(pass.assignPatchConstantLocations(buildIoMap(m_metadata.outputs, stage)), "place patch constants");
        if (stage == VexaStageTessEval)
          require(pass.assignPatchConstantLocations(buildIoMap(linkage->producerOutputs, linkage->producerStage)), "place patch constants");
        // Single-sampled rasterization has one sample per pixel, so per-sample shading is not
        // turned on for it.
        if (sampleRate && !linkage->singleSampleRaster)
          pass.enableSampleRateShading();
      }
    }
  }

  // A null binding lookup is passed on as it is, which is the case for dumps.
  VexaShaderResourceMapping mapping(stage, bindings);
  irkit::spirv::SpirvBuilder::Options options = makeIrSpirvOptions(m_createInfo, linkage);
  // Every library layout holds the specialization data as a uniform buffer
  // (an inline block with descriptor buffers), whatever this shader's
  // limits; counted, it would also turn the shader's own buffers in later
  // register spaces into storage buffers its binding records do not know.
  options.fixedUniformCbv = specData;
  irkit::spirv::SpirvBuilder spirv(builder, mapping, options);
  // Runs after the I/O passes, so the binary reflects all adaptations made to the builder above.
  if (!spirv.buildSpirvBinary())
    throw VexaError(str::format(m_debugName, ": Failed to lower shader to SPIR-V"));
  return VexaSpirvCodeBuffer(spirv.getSpirvBinary());
}

}  // namespace vexa
