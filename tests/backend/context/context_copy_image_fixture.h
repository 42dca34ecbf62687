#pragma once

// The blit fixture with what image-copy tests read: whole regions through
// the context's own image-to-buffer copy, and commands by buffer kind.

#include <array>
#include <cstdint>
#include <vector>

#include "context_blit_fixture.h"

namespace vexa::test {

class ContextCopyImageTest : public ContextBlitTest {
protected:
  static constexpr VkImageSubresourceLayers Colour0 = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};

  // The region packed tightly, after everything recorded so far has run.
  std::vector<uint8_t> readRegion(VexaImage& image, const VkImageSubresourceLayers& subresource, VkExtent3D extent,
                                  VkFormat bufferFormat = VK_FORMAT_UNDEFINED) {
    const VexaFormatInfo& format = *image.formatInfo();
    const VkDeviceSize size = format.elementSize * subresource.layerCount *
                              ((extent.width + format.blockSize.width - 1) / format.blockSize.width) *
                              ((extent.height + format.blockSize.height - 1) / format.blockSize.height) *
                              extent.depth;
    Rc<VexaBuffer> buffer = makeBuffer(size, TransferUsage, HostMemory);
    context().copyImageToBuffer(*buffer, 0, 0, 0, bufferFormat, image, subresource, {0, 0, 0}, extent);
    flush();
    return bytesOf(*buffer);
  }

  // RGBA8 texels that differ in every channel from their neighbours.
  static std::vector<uint8_t> patternOf(uint32_t width, uint32_t height, uint8_t seed) {
    return rgbaPattern(width, height, [seed](uint32_t x, uint32_t y) {
      return std::array<uint8_t, 4>{uint8_t(seed + x * 16), uint8_t(seed + y * 8), uint8_t(x ^ y), seed};
    });
  }

  std::vector<RecordedCommand> commandsOn(const char* name, VexaCmdBuffer kind) const {
    std::vector<RecordedCommand> result;
    for (const RecordedCommand& command : m_recorder->named(name)) {
      if (command.kind == int32_t(kind))
        result.push_back(command);
    }
    return result;
  }

  // Copies a w x h box of 4-byte texels between two packed images of the
  // given row lengths.
  static void copyTexels(std::vector<uint8_t>& dst, uint32_t dstRow, uint32_t dstX, uint32_t dstY,
                         const std::vector<uint8_t>& src, uint32_t srcRow, uint32_t srcX, uint32_t srcY, uint32_t w,
                         uint32_t h) {
    for (uint32_t y = 0; y < h; y++) {
      for (uint32_t x = 0; x < w * 4; x++)
        dst[((dstY + y) * dstRow + dstX) * 4 + x] = src[((srcY + y) * srcRow + srcX) * 4 + x];
    }
  }
};

}  // namespace vexa::test
