#pragma once

// The lavapipe resource fixture with a second device table whose
// descriptor-heap entries a test replaces: lavapipe offers descriptor
// buffers but no descriptor heap, so heap-model code is driven through
// these stand-ins, which record what they were asked to write.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend/memory/descriptor_size_info.h"
#include "resource_fixture.h"

namespace vexa::test {

// What the stand-in vkWriteResourceDescriptorsEXT saw, call by call.
struct HeapWriteLog {
  struct Write {
    VkDescriptorType type;
    bool hasData;
    VkDeviceAddress address;
    VkDeviceSize size;
    VkFormat format;
    size_t destinationSize;
  };

  std::vector<std::vector<Write>> calls;
  VkResult result = VK_SUCCESS;

  static HeapWriteLog& current() {
    static HeapWriteLog log;
    return log;
  }

  // Writes the byte 0xa0 + type over each destination, so a record shows
  // which type it was written as.
  static VkResult VKAPI_CALL write(VkDevice, uint32_t count, const VkResourceDescriptorInfoEXT* infos,
                                   const VkHostAddressRangeEXT* destinations) {
    HeapWriteLog& log = current();
    std::vector<Write>& call = log.calls.emplace_back();
    for (uint32_t i = 0; i < count; i++) {
      Write w = {infos[i].type, infos[i].data.pAddressRange != nullptr, 0, 0, VK_FORMAT_UNDEFINED,
                 destinations[i].size};
      const bool texel = infos[i].type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER ||
                         infos[i].type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
      if (texel && infos[i].data.pTexelBuffer) {
        w.address = infos[i].data.pTexelBuffer->addressRange.address;
        w.size = infos[i].data.pTexelBuffer->addressRange.size;
        w.format = infos[i].data.pTexelBuffer->format;
      } else if (!texel && w.hasData && infos[i].type != VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE &&
                 infos[i].type != VK_DESCRIPTOR_TYPE_STORAGE_IMAGE &&
                 infos[i].type != VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT) {
        w.address = infos[i].data.pAddressRange->address;
        w.size = infos[i].data.pAddressRange->size;
      } else if (w.hasData) {
        w.format = infos[i].data.pImage->pView->format;
      }
      call.push_back(w);
      if (log.result == VK_SUCCESS)
        std::memset(destinations[i].address, 0xa0 + infos[i].type, destinations[i].size);
    }
    return log.result;
  }
};

class DescriptorFixture : public LavapipeResourceFixture {
protected:
  void SetUp() override {
    LavapipeResourceFixture::SetUp();
    HeapWriteLog::current() = HeapWriteLog();
    m_heapFunctions = new VexaDeviceFunctions(device().vkd()->instanceFunctions(), false, device().handle());
    m_heapFunctions->vkWriteResourceDescriptorsEXT = &HeapWriteLog::write;
  }

  void TearDown() override {
    m_heapFunctions = nullptr;
    LavapipeResourceFixture::TearDown();
  }

  // The device facts of the descriptor-heap model, with the stand-in table.
  VexaMemoryDeviceInfo heapModelInfo(bool imageViewHandle = false) {
    VexaMemoryDeviceInfo info = allocator().device();
    info.vkd = m_heapFunctions;
    info.extensions.descriptorBuffer = false;
    info.extensions.descriptorHeap = true;
    info.extensions.imageViewHandle = imageViewHandle;
    return info;
  }

  HeapWriteLog& heapWrites() { return HeapWriteLog::current(); }
  const VexaDescriptorSizeInfo& descriptorSizes() { return device().objects().descriptorSizes; }

  Rc<VexaDeviceFunctions> m_heapFunctions;
};

}  // namespace vexa::test
