#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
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

  // The swap chain's buffer exchange: the images move, each texture keeps
  // its name, CPU copy and state.
  void ExchangeImages(GlideCommonTexture& other);

private:
  const GlideCommonTextureDesc m_desc;
  Rc<VexaImage> m_image;
  Rc<VexaImageView> m_imageView;
  uint32_t m_state = InSync;
};

}  // namespace vexa
