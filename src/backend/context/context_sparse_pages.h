#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/sparse_page.h"

namespace vexa {

class VexaBuffer;
class VexaImage;

// What the page copies read of a sparse resource's page map: the resource
// (a buffer for sparse buffers, else an image) and its page table. Sparse
// storage provides it; tests give their own.
class VexaSparsePageSource {
public:
  virtual ~VexaSparsePageSource() = default;
  // Null unless the resource is a sparse buffer.
  virtual VexaBuffer* getBuffer() const = 0;
  virtual VexaImage* getImage() const = 0;
  virtual uint32_t getPageCount() const = 0;
  // `index` below the page count.
  virtual const VexaSparsePage& getPage(uint32_t index) const = 0;
};

}  // namespace vexa
