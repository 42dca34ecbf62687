#pragma once

#include <ostream>

#include <vulkan/vulkan.h>

// Stream output of the Vulkan values that messages report. An enumeration
// value is written by its Vulkan name, any value without a name as a signed
// number; offsets and extents as "(x,y)" and "(x,y,z)". They live in the
// global namespace, beside the Vulkan types, so that argument-dependent
// lookup finds them from any namespace.

std::ostream& operator<<(std::ostream& os, VkResult value);
std::ostream& operator<<(std::ostream& os, VkFormat value);
std::ostream& operator<<(std::ostream& os, VkImageType value);
std::ostream& operator<<(std::ostream& os, VkImageTiling value);
std::ostream& operator<<(std::ostream& os, VkImageLayout value);
std::ostream& operator<<(std::ostream& os, VkImageViewType value);
std::ostream& operator<<(std::ostream& os, VkPresentModeKHR value);
std::ostream& operator<<(std::ostream& os, VkColorSpaceKHR value);
std::ostream& operator<<(std::ostream& os, VkFrontFace value);
std::ostream& operator<<(std::ostream& os, VkPolygonMode value);
std::ostream& operator<<(std::ostream& os, VkBlendFactor value);
std::ostream& operator<<(std::ostream& os, VkBlendOp value);
std::ostream& operator<<(std::ostream& os, VkCompareOp value);
std::ostream& operator<<(std::ostream& os, VkVertexInputRate value);
std::ostream& operator<<(std::ostream& os, VkPrimitiveTopology value);
std::ostream& operator<<(std::ostream& os, VkPipelineCacheHeaderVersion value);

std::ostream& operator<<(std::ostream& os, const VkOffset2D& value);
std::ostream& operator<<(std::ostream& os, const VkOffset3D& value);
std::ostream& operator<<(std::ostream& os, const VkExtent2D& value);
std::ostream& operator<<(std::ostream& os, const VkExtent3D& value);
