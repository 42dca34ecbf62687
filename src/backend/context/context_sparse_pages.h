#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

class VexaBuffer;
class VexaImage;

// Sparse pages are 64 KiB.
constexpr VkDeviceSize VexaSparsePageSize = 65536;

// One entry of a sparse resource's page table.
struct VexaSparsePage {
  enum class Type : uint32_t {
    None = 0,
    Buffer = 1,
    Image = 2,
  };
  Type type = Type::None;
  // Buffer pages: the byte range in the buffer.
  VkDeviceSize offset = 0;
  VkDeviceSize length = 0;
  // Image pages: the subresource and the texel box.
  VkImageAspectFlags aspectMask = 0;
  uint32_t mipLevel = 0;
  uint32_t arrayLayer = 0;
  VkOffset3D imageOffset = {};
  VkExtent3D imageExtent = {};
};

// What the page copies read of a sparse resource's page map: the resource
// (a buffer for sparse buffers, else an image) and its page table. Sparse
// storage provides it; tests give their own.
class VexaSparsePageMap {
public:
  virtual ~VexaSparsePageMap() = default;
  // Null unless the resource is a sparse buffer.
  virtual VexaBuffer* getBuffer() const = 0;
  virtual VexaImage* getImage() const = 0;
  virtual uint32_t getPageCount() const = 0;
  // `index` below the page count.
  virtual const VexaSparsePage& getPage(uint32_t index) const = 0;
};

}  // namespace vexa
