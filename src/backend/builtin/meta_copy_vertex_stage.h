#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/builtin_shader_builder.h"

namespace vexa {

// Coordinate components with which the built-in shaders address a resource
// of the kind; an array's layer is a separate value.
uint32_t getCoordinateCount(irkit::ir::ResourceKind kind);

// The view type through which a copy sees an image region: 3D images seen
// as 2D arrays of slices when rendered into (usage with an attachment bit),
// 2D images never as cubes. VK_IMAGE_VIEW_TYPE_MAX_ENUM for an unknown
// image type.
VkImageViewType selectCopyViewType(VkImageType imageType, uint32_t layerCount, VkImageUsageFlags usage);

// Finishes a draw-based copy vertex stage begun with the full-screen
// vertex: writes "coord" at location 0 (offset plus the viewport position
// times extent, with the view's coordinate count) and routes the layer, from
// the instance for cube and 3D views, from `layer` for arrays. Returns the
// module's words.
std::vector<uint32_t> emitCopyVertexShader(irkit::ir::Builder& builder, VexaBuiltInShaderBuilder& context,
                                           const VexaBuiltInFullscreenVertex& vertex, VkImageViewType viewType,
                                           uint32_t samples, irkit::ir::SsaDef offset, irkit::ir::SsaDef extent,
                                           irkit::ir::SsaDef layer);

// The element index of a coordinate in a packed buffer layout (row length,
// image height): x + rowLength * (y + imageHeight * (z or start)). A null
// start adds no outer term; a coordinate without type gives start.
irkit::ir::SsaDef emitLinearIndex(irkit::ir::Builder& builder, irkit::ir::SsaDef coordinate, irkit::ir::SsaDef start,
                                  irkit::ir::SsaDef layoutExtent);

// value / (2^bits - 1) for a depth of `bits` unsigned-normalised bits
// (bits up to 24), close enough to the quotient that a round to nearest
// gives value back.
irkit::ir::SsaDef emitUnormDepthDecode(irkit::ir::Builder& builder, irkit::ir::SsaDef value, uint32_t bits);

}  // namespace vexa
