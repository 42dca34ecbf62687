#pragma once

// Frames as a game's last ones: each draw in a state the device has not
// seen before and many with a texture just downloaded, so that the frames
// leave pipeline compiles, uploads and presents behind them.

#include <cstdint>
#include <string>
#include <vector>

#include "glide/glide_probe_library.h"

namespace vexa::test {

class GlideProbeFrames {
public:
  static constexpr uint32_t kDrawsPerFrame = 32;

  GlideProbeFrames(const GlideProbeLibrary& glide, std::string library)
  : m_glide(glide), m_glide3(library == "glide3x.dll"), m_texels(64 * 64) {}

  // The fixed vertex of 1.x and 2.x; 3.x is given the same layout.
  void UseVertexLayout() const {
    if (!m_glide3)
      return;
    using LayoutFn = void __stdcall(uint32_t, int32_t, uint32_t);
    // XY, RGB, Z, A, W, ST0, Q0 at their 2.x offsets, enabled.
    constexpr uint32_t kParams[][2] = {{0x01, 0}, {0x20, 12}, {0x02, 24}, {0x10, 28},
                                       {0x03, 32}, {0x40, 36}, {0x50, 44}};
    for (const auto& param : kParams)
      m_glide.Entry<LayoutFn>("grVertexLayout")(param[0], int32_t(param[1]), 1);
  }

  // One frame: a clear, then kDrawsPerFrame right triangles, the states of
  // the frame-th run of draws; no swap.
  void Draw(uint32_t frame) {
    using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
    using Int1Fn = void __stdcall(int32_t);
    using Int3Fn = void __stdcall(int32_t, int32_t, int32_t);
    using Int4Fn = void __stdcall(int32_t, int32_t, int32_t, int32_t);
    using Int5Fn = void __stdcall(int32_t, int32_t, int32_t, int32_t, int32_t);
    using Int7Fn = void __stdcall(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    using TriangleFn = void __stdcall(const void*, const void*, const void*);
    m_glide.Entry<ClearFn>("grBufferClear")(0xFF000000u | frame * 0x203040u, 0xFF, 0xFFFF);
    m_glide.Entry<Int1Fn>("grDepthBufferMode")(1);
    for (uint32_t i = 0; i < kDrawsPerFrame; i++) {
      const uint32_t n = frame * kDrawsPerFrame + i;
      // Blend factors, depth test and culling pick the pipeline.
      m_glide.Entry<Int4Fn>("grAlphaBlendFunction")(int32_t(n % 8), int32_t(n / 8 % 8), 4, 0);
      m_glide.Entry<Int1Fn>("grDepthBufferFunction")(int32_t(n / 64 % 8));
      m_glide.Entry<Int1Fn>("grCullMode")(int32_t(n % 3));
      // Iterated colour times the texture, or the iterated colour alone.
      m_glide.Entry<Int5Fn>("grColorCombine")(n % 2 ? 3 : 1, 8, 0, 1, 0);
      m_glide.Entry<Int7Fn>("grTexCombine")(0, 1, 0, 1, 0, 0, 0);
      m_glide.Entry<Int3Fn>("grTexFilterMode")(0, int32_t(n % 2), int32_t(n / 2 % 2));
      if (n % 2)
        UseNewTexture(n);
      const float size = float(40 + i * 12 % 400);
      const Vertex a = MakeVertex(20.0f, 20.0f, 0.0f, 0.0f, n);
      const Vertex b = MakeVertex(20.0f + size, 20.0f, 1.0f, 0.0f, n);
      const Vertex c = MakeVertex(20.0f, 20.0f + size, 0.0f, 1.0f, n);
      m_glide.Entry<TriangleFn>("grDrawTriangle")(&a, &b, &c);
    }
  }

private:
  // The 2.x GrVertex: x, y, z, r, g, b, ooz, a, oow, then s/w, t/w and 1/w
  // of two TMUs.
  struct Vertex {
    float x, y, z, r, g, b, ooz, a, oow;
    float tmu[2][3];
  };

  struct TexInfo {
    int32_t smallLod;
    int32_t largeLod;
    int32_t aspectRatio;
    int32_t format;
    void* data;
  };

  static Vertex MakeVertex(float x, float y, float s, float t, uint32_t n) {
    Vertex v{};
    v.x = x;
    v.y = y;
    v.r = float(n * 37 % 256);
    v.g = float(n * 91 % 256);
    v.b = 200.0f;
    v.a = 255.0f;
    v.ooz = 1000.0f + float(n);
    v.oow = 1.0f;
    v.tmu[0][0] = s * 255.0f;
    v.tmu[0][1] = t * 255.0f;
    v.tmu[0][2] = 1.0f;
    return v;
  }

  // A square texture of 8 to 64 texels a side in one of four 16-bit
  // formats, at an address of its own, downloaded and selected.
  void UseNewTexture(uint32_t n) {
    using TexFn = void __stdcall(int32_t, uint32_t, uint32_t, TexInfo*);
    constexpr int32_t kFormats[] = {0xA, 0xB, 0xC, 0xD};  // 565, 1555, 4444, AI88
    const uint32_t log2Size = 3 + n / 2 % 4;
    for (size_t t = 0; t < m_texels.size(); t++)
      m_texels[t] = uint16_t(t * 2654435761u >> 16) ^ uint16_t(n * 977);
    TexInfo info{};
    // 3.x takes the log2 of the size; 1.x and 2.x code 256 as 0, 1 as 8.
    info.smallLod = info.largeLod = m_glide3 ? int32_t(log2Size) : int32_t(8 - log2Size);
    info.aspectRatio = m_glide3 ? 0 : 3;  // 1x1
    info.format = kFormats[n / 2 % 4];
    info.data = m_texels.data();
    const uint32_t address = (n / 2 % 64) * 0x2000u;
    m_glide.Entry<TexFn>("grTexDownloadMipMap")(0, address, 3, &info);
    m_glide.Entry<TexFn>("grTexSource")(0, address, 3, &info);
  }

  const GlideProbeLibrary& m_glide;
  const bool m_glide3;
  std::vector<uint16_t> m_texels;
};

}  // namespace vexa::test
