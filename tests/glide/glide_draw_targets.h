#pragma once

// Render targets of the Glide device's draws made by the test itself, and
// their read-back through commands that "vexa-cs" records with the
// context's own barriers, as the window output's buffers would be drawn
// and read.

#include <cstdint>
#include <cstring>
#include <vector>

#include "backend/context/context.h"
#include "glide/glide_device.h"

namespace vexa::test {

// The fixed Glide 2.x vertex as grGlideInit enters it.
inline void enterGlide2xLayout(GlideStateMachine& state) {
  const uint32_t params[9][2] = {{GR_PARAM_XY, 0},  {GR_PARAM_RGB, 12}, {GR_PARAM_Z, 24},
                                 {GR_PARAM_A, 28},  {GR_PARAM_W, 32},   {GR_PARAM_ST0, 36},
                                 {GR_PARAM_Q0, 44}, {GR_PARAM_ST1, 48}, {GR_PARAM_Q1, 56}};
  state.SetCoordinateSpace(0);
  for (const auto& param : params)
    state.SetVertexLayoutParam(param[0], GR_PARAM_ENABLE, int32_t(param[1]));
}

// A Glide 2.x vertex: window position (its z unread), colour 0-255, ooz,
// alpha, oow and two texture coordinate sets.
struct Glide2xVertex {
  float x, y, z;
  float r, g, b;
  float ooz;
  float a;
  float oow;
  float tmu[2][3];
};
static_assert(sizeof(Glide2xVertex) == 60);

inline Glide2xVertex glideVertex(float x, float y, float r, float g, float b, float ooz = 0.0f) {
  return {x, y, 0.0f, r, g, b, ooz, 255.0f, 1.0f, {}};
}

// Two triangles covering a square of `side` pixels at the origin whose
// TMU 0 texture coordinates run over the whole texture (0 to 256 on its
// larger side).
inline void drawTexturedSquare(GlideDevice& device, float side) {
  auto vertex = [](float x, float y, float s, float t) {
    Glide2xVertex v = glideVertex(x, y, 255, 255, 255);
    v.tmu[0][0] = s;
    v.tmu[0][1] = t;
    v.tmu[0][2] = 1.0f;
    return v;
  };
  const Glide2xVertex corners[4] = {vertex(0, 0, 0, 0), vertex(side, 0, 256, 0), vertex(side, side, 256, 256),
                                    vertex(0, side, 0, 256)};
  device.DrawTriangle(&corners[0], &corners[1], &corners[2]);
  device.DrawTriangle(&corners[0], &corners[2], &corners[3]);
}

// An 8x8 RGB_565 checkerboard downloaded at 0x1000 of TMU 0 and made its
// texture source: red where x + y is even, blue where it is odd. False when
// the download fails.
inline bool useCheckerboardTexture(GlideDevice& device) {
  uint16_t texels[64];
  for (uint32_t y = 0; y < 8; y++) {
    for (uint32_t x = 0; x < 8; x++)
      texels[y * 8 + x] = (x + y) % 2 ? 0x001F : 0xF800;  // blue : red
  }
  if (!device.GetTMU(0)->DownloadMipMap(0x1000, 3, 3, 0, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, texels))
    return false;
  device.StateMachine().SetTexSource(0, 0x1000, GR_MIPMAPLEVELMASK_BOTH, 3, 3, 0, GR_TEXFMT_RGB_565);
  return true;
}

// The texels of a one-level 4-byte colour image after everything recorded
// so far has run on the GPU.
inline std::vector<uint32_t> readImage(GlideDevice& device, VexaImage& image) {
  const VkExtent3D extent = image.info().extent;
  const VkDeviceSize size = VkDeviceSize(extent.width) * extent.height * 4;
  VexaBufferCreateInfo info;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  info.access = VK_ACCESS_TRANSFER_WRITE_BIT;
  Rc<VexaBuffer> buffer =
      device.Device()->createBuffer(info, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  device.Record([image = Rc<VexaImage>(&image), buffer, extent](VexaContext* context) {
    context->copyImageToBuffer(*buffer, 0, 0, 0, VK_FORMAT_UNDEFINED, *image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                               {0, 0, 0}, extent);
  });
  device.ExecuteFlush();
  device.SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
  device.Device()->waitForIdle();
  std::vector<uint32_t> texels(size_t(size / 4));
  std::memcpy(texels.data(), buffer->mapAddress(), size_t(size));
  return texels;
}

class GlideDrawTargets {
public:
  GlideDrawTargets(GlideDevice& device, uint32_t width, uint32_t height) : m_device(device), m_extent{width, height, 1} {
    m_color = makeView(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, "Glide test colour");
    m_depth = makeView(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT,
                       VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, "Glide test depth");
    device.StateMachine().SetViewport(0, 0, int32_t(width), int32_t(height));
    device.StateMachine().SetClipWindow(0, 0, int32_t(width), int32_t(height));
  }

  const Rc<VexaImageView>& color() const { return m_color; }
  const Rc<VexaImageView>& depth() const { return m_depth; }

  // RGBA bytes of every texel of the colour target after everything
  // recorded so far has run on the GPU.
  std::vector<uint32_t> readColor() { return readImage(m_device, *m_color->image()); }

private:
  Rc<VexaImageView> makeView(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspects,
                             VkImageLayout layout, const char* name) {
    VexaImageCreateInfo info;
    info.format = format;
    info.extent = m_extent;
    info.usage = usage | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT;
    info.layout = layout;
    info.debugName = name;
    Rc<VexaImage> image = m_device.Device()->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    m_device.Record([image](VexaContext* context) { context->initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED); });
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = usage;
    key.format = format;
    key.layout = layout;
    key.aspects = aspects;
    key.mipCount = 1;
    key.layerCount = 1;
    return image->getOrCreateView(key);
  }

  GlideDevice& m_device;
  VkExtent3D m_extent;
  Rc<VexaImageView> m_color;
  Rc<VexaImageView> m_depth;
};

}  // namespace vexa::test
