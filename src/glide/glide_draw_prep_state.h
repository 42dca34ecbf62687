#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/context/context_state.h"
#include "backend/pipelines/graphics_state.h"
#include "glide/glide_state.h"

// The translations of Glide state into the backend's state records that the
// draw preparation and the buffer clear record. Pure functions of the state.
namespace vexa {

// The clip window as a rectangle of the framebuffer: clamped to the
// framebuffer (viewport origin plus extent) and empty when max lies below
// min, so no game value gives Vulkan a negative or out-of-bounds rectangle.
// With the lower-left origin it is mirrored within the viewport height.
VkRect2D GlideClipRect(const GlideState& state);

// The viewport with the clip window as its scissor; the lower-left origin
// flips the image through a negative height.
VexaViewportRecord GlideBuildViewport(const GlideState& state);

// Colour attachment blending as the state asks, normalised.
VexaBlendMode GlideBuildBlendMode(const GlideState& state, bool noBlend);

VexaRasterizerInfo GlideBuildRasterizer(const GlideState& state);

VexaDepthStencilState GlideBuildDepthStencil(const GlideState& state);

// far / (near - far) and near / (near - far) in ascending order, each
// within 0 to 1; equal near and far (a Glide 3.x range) give 0 and 1.
std::array<float, 2> GlideDepthBounds(const std::array<float, 2>& depthRange);

// A depth clear value: depth / (near - far), within 0 to 1; equal near and
// far divide by the default 65535 instead.
float GlideClearDepth(uint32_t depth, const std::array<float, 2>& depthRange);

// The combine settings of one TMU in the word the shaders read.
uint32_t GlidePackCombinerTMU(const GlideTMUState& tmu);

}  // namespace vexa
