#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "glide/glide_game_memory.h"
#include "glide/glide_types.h"
#include "util/rc.h"

namespace vexa {

class GlideDevice;

// Kinds 0 to 2 are colour buffers (the swap chain uses 1 for colour and 2
// for aux buffers), 3 the depth buffer; any other value is a texture.
namespace GlideTextureKind {
constexpr int32_t ColorBuffer = 1;
constexpr int32_t AuxBuffer = 2;
constexpr int32_t DepthBuffer = 3;
constexpr int32_t Texture = -1;
}  // namespace GlideTextureKind

struct GlideCommonTextureDesc {
  // The image's debug name; empty for textures.
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 1;
  VkFormat format = VK_FORMAT_UNDEFINED;
  int32_t kind = GlideTextureKind::Texture;
};

// A GPU image of the front end: a colour, aux or depth buffer of the swap
// chain, or a decoded texture. Reference counted because recorded commands
// and the texture cache hold it across threads.
class GlideCommonTexture : public RcObject {
public:
  // What may differ between the image and a CPU copy of it.
  enum State : uint32_t {
    InSync = 0,
    GpuNewer = 1,
    CpuWritten = 2,
  };

  // Throws VexaError when the image cannot be made.
  GlideCommonTexture(GlideDevice* device, const GlideCommonTextureDesc& desc);

  GlideCommonTexture(const GlideCommonTexture&) = delete;
  GlideCommonTexture& operator=(const GlideCommonTexture&) = delete;

  const std::string& Name() const { return m_desc.name; }
  uint32_t Width() const { return m_desc.width; }
  uint32_t Height() const { return m_desc.height; }
  uint32_t MipLevels() const { return m_desc.mipLevels; }
  VkFormat Format() const { return m_desc.format; }
  int32_t Kind() const { return m_desc.kind; }
  bool IsBuffer() const { return m_desc.kind >= 0 && m_desc.kind <= GlideTextureKind::DepthBuffer; }
  bool IsColorBuffer() const { return m_desc.kind >= 0 && m_desc.kind < GlideTextureKind::DepthBuffer; }

  const Rc<VexaImage>& Image() const { return m_image; }
  // Made on first use from the base level over every level (one level for
  // the attachments), then kept.
  const Rc<VexaImageView>& GetImageView(uint32_t baseMip);

  uint32_t GetState() const { return m_state; }
  // Draws and clears into the buffer say the GPU image may be newer.
  void SetState(State state) { m_state = state; }

  // Linear frame buffer access. Lock resolves the "any" origin (0xFF) and
  // write mode (0xFF) in the caller's variables, reads the image back when
  // the GPU may be newer and, for a writing lock (type not 0), marks the copy
  // written. Null without an image or for a write mode without a pixel size
  // (the depth buffer takes ZA16 alone). The copy is made once and never
  // moves; on a Glide 1.x device its rows lie 1024 pixels apart.
  uint8_t* Lock(uint32_t type, uint32_t* origin, uint32_t* writeMode);
  // True when a lock ended.
  bool Unlock(uint32_t type);
  bool IsLocked() const { return m_locked; }
  uint32_t WriteMode() const { return m_writeMode; }
  uint32_t BytesPerPixel() const { return m_bytesPerPixel; }
  // Bytes between rows of the copy as the game sees it.
  uint32_t CopyPitch() const;
  size_t CopySize() const { return m_cpuCopy.size(); }
  // The copy the locks hand out; empty before the first lock.
  uint8_t* CopyData() const { return m_cpuCopy.data(); }
  // The host-visible buffer every transfer goes through; null until the
  // first download or upload.
  const Rc<VexaBuffer>& TransferBuffer() const { return m_transferBuffer; }
  // Reads the image into the copy when the GPU may be newer (state 1).
  void ConsiderDownload();
  // Writes a CPU-written copy (state 2) into the image; the state stays.
  // Every draw asks, so the answer for an unwritten copy is inline.
  void ConsiderUpload() {
    if (m_state == CpuWritten)
      UploadWrittenCopy();
  }
  // A buffer clear applied to the copy, when there is one: the packed colour
  // over the rectangle (x, y, width, height) in the copy's write mode.
  void Clear(GrColor_t color, const uint32_t rect[4]);

  // The swap chain's buffer exchange: the images move, each texture keeps
  // its name, CPU copy and state.
  void ExchangeImages(GlideCommonTexture& other);

private:
  void UploadWrittenCopy();
  void CreateTransferBuffer();
  // Records the copy between image and transfer buffer and waits for it.
  template <typename Copy>
  void RunTransfer(Copy&& copy, bool download);

  GlideDevice* const m_device;
  const GlideCommonTextureDesc m_desc;
  Rc<VexaImage> m_image;
  Rc<VexaImageView> m_imageView;
  uint32_t m_state = InSync;
  uint32_t m_origin = 0;
  uint32_t m_bytesPerPixel = 0;
  uint32_t m_writeMode = 0;
  bool m_locked = false;
  Rc<VexaBuffer> m_transferBuffer;
  // Behind the game's LFB pointers: never freed once the process ends.
  GlideGameMemory m_cpuCopy;
};

}  // namespace vexa
