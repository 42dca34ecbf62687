// The draws: the game's vertices copied into one staging slice, the state
// prepared, one draw command.
#include <cstring>
#include <new>
#include <string>

#include "glide/glide_device.h"
#include "glide/glide_log.h"
#include "util/error.h"

namespace vexa {

namespace {

// Above this a draw is a fault of the game, not a polygon.
constexpr uint64_t kMaxDrawBytes = uint64_t(1) << 31;

struct GlideDrawCommand {
  VexaBufferSlice slice;
  uint32_t count;
  uint32_t stride;
  // Keep the shaders the draw was prepared for alive until it ran.
  GlideFixedFunctionShaders shaders;

  void operator()(VexaContext* context) const {
    context->bindVertexBuffer(0, slice, stride);
    const VkDrawIndirectCommand draw = {count, 1, 0, 0};
    context->draw(1, &draw);
    context->bindVertexBuffer(0, VexaBufferSlice{}, 0);
  }
};

// The draw's slice made in place, or an empty one when there is no staging
// memory for it.
VexaBufferSlice AllocVertexSlice(VexaStagingBuffer<VexaDevice>& staging, uint64_t size) {
  try {
    return staging.alloc(size);
  } catch (const VexaError& error) {
    GlideLogErr(std::string("Draw: no staging memory for the vertices: ") + error.message());
  } catch (const std::bad_alloc&) {
    GlideLogErr("Draw: no staging memory for the vertices");
  }
  return {};
}

}  // namespace

template <typename CopyVertex>
void GlideDevice::Draw(glide3x::GrDrawVertexArrayMode_t mode, int32_t count, CopyVertex&& copyVertex) {
  if (count < 0)
    return;
  // The layout's stride ends with the last parameter a shader reads, on a
  // 4-byte boundary as Vulkan reads its float attributes there: the copy
  // takes no byte of the game's vertex beyond it.
  const uint32_t stride = m_state.State().vertexLayout.stride;
  const uint64_t size = uint64_t(uint32_t(count)) * stride;
  if (size > kMaxDrawBytes) {
    GlideLogErr("Draw: " + std::to_string(count) + " vertices of " + std::to_string(stride) +
                " bytes exceed the largest draw");
    return;
  }
  // The device holds the slice while the game's memory is read: a fault
  // there may reach the game's crash handler, which can end the process
  // from this frame, and the release at the end must then free the slice
  // with the device, as this frame never returns.
  m_drawSlice = AllocVertexSlice(m_stagingBuffer, size);
  if (!m_drawSlice.buffer)
    return;
  // Vertices that lie one after another in the game's memory, as a whole
  // contiguous array does, go over in one copy.
  auto* data = static_cast<uint8_t*>(m_drawSlice.buffer->mapAddress()) + m_drawSlice.offset;
  for (uint32_t k = 0; k < uint32_t(count);) {
    const auto* first = static_cast<const uint8_t*>(copyVertex(k));
    uint32_t run = 1;
    while (k + run < uint32_t(count) && copyVertex(k + run) == first + size_t(run) * stride)
      run++;
    std::memcpy(data + size_t(k) * stride, first, size_t(run) * stride);
    k += run;
  }

  // Built before the state is prepared and moved into the chunk after it:
  // built right before the move, its fields would be read back from stores
  // still on their way to the cache.
  GlideDrawCommand command = {.slice = std::move(m_drawSlice),
                              .count = uint32_t(count),
                              .stride = stride,
                              .shaders = {m_vertexShaderRefs.take(), m_fragmentShaderRefs.take()}};
  PrepareDraw(mode);
  Record("draw", std::move(command));
}

void GlideDevice::DrawPoint(const void* vertex) {
  if (!vertex)
    return;
  Draw(glide3x::GR_POINTS, 1, [&](uint32_t) { return vertex; });
}

void GlideDevice::DrawLine(const void* a, const void* b) {
  if (!a || !b)
    return;
  const void* vertices[2] = {a, b};
  Draw(glide3x::GR_LINES, 2, [&](uint32_t k) { return vertices[k]; });
}

void GlideDevice::DrawTriangle(const void* a, const void* b, const void* c) {
  if (!a || !b || !c)
    return;
  const void* vertices[3] = {a, b, c};
  Draw(glide3x::GR_TRIANGLES, 3, [&](uint32_t k) { return vertices[k]; });
}

void GlideDevice::DrawVertexArray(glide3x::GrDrawVertexArrayMode_t mode, int32_t count, const void* const* pointers) {
  if (!pointers)
    return;
  Draw(mode, count, [&](uint32_t k) { return pointers[k]; });
}

void GlideDevice::DrawVertexArrayContiguous(glide3x::GrDrawVertexArrayMode_t mode, int32_t count,
                                            const void* vertices, uint32_t stride) {
  if (!vertices)
    return;
  const size_t step = stride ? stride : m_state.State().vertexLayout.stride;
  const auto* base = static_cast<const uint8_t*>(vertices);
  Draw(mode, count, [&](uint32_t k) { return base + size_t(k) * step; });
}

void GlideDevice::DrawVertexArrayIndexed(glide3x::GrDrawVertexArrayMode_t mode, int32_t count, const void* vertices,
                                         const uint32_t* indices, uint32_t stride) {
  if (!vertices || !indices)
    return;
  const size_t step = stride ? stride : m_state.State().vertexLayout.stride;
  const auto* base = static_cast<const uint8_t*>(vertices);
  Draw(mode, count, [&](uint32_t k) { return base + size_t(indices[k]) * step; });
}

}  // namespace vexa
