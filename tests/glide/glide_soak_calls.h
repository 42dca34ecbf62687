#pragma once

// The Glide 2.x entry points the soak benchmark draws through: either those
// compiled into the program, whose allocations it can count, or those of a
// glide2x.dll it loads the way a game does, by LoadLibrary and
// GetProcAddress, with the library's own heap, threads and C runtime.

#include <windows.h>

#include <tesk/glide2x.h>

namespace vexa::test {

struct GlideSoakCalls {
  decltype(&grGlideInit) GlideInit = nullptr;
  decltype(&grGlideShutdown) GlideShutdown = nullptr;
  decltype(&grGlideGetState) GlideGetState = nullptr;
  decltype(&grGlideSetState) GlideSetState = nullptr;
  decltype(&grSstSelect) SstSelect = nullptr;
  decltype(&grSstWinOpen) SstWinOpen = nullptr;
  decltype(&grSstWinClose) SstWinClose = nullptr;
  decltype(&grSstIdle) SstIdle = nullptr;
  decltype(&grSstOrigin) SstOrigin = nullptr;
  decltype(&grClipWindow) ClipWindow = nullptr;
  decltype(&grBufferClear) BufferClear = nullptr;
  decltype(&grBufferSwap) BufferSwap = nullptr;
  decltype(&grDrawTriangle) DrawTriangle = nullptr;
  decltype(&grColorCombine) ColorCombine = nullptr;
  decltype(&grAlphaCombine) AlphaCombine = nullptr;
  decltype(&grAlphaBlendFunction) AlphaBlendFunction = nullptr;
  decltype(&grAlphaTestFunction) AlphaTestFunction = nullptr;
  decltype(&grCullMode) CullMode = nullptr;
  decltype(&grDepthBufferMode) DepthBufferMode = nullptr;
  decltype(&grDepthBufferFunction) DepthBufferFunction = nullptr;
  decltype(&grDepthMask) DepthMask = nullptr;
  decltype(&grFogMode) FogMode = nullptr;
  decltype(&grFogColorValue) FogColorValue = nullptr;
  decltype(&grFogTable) FogTable = nullptr;
  decltype(&guFogGenerateExp) FogGenerateExp = nullptr;
  decltype(&grTexMinAddress) TexMinAddress = nullptr;
  decltype(&grTexMaxAddress) TexMaxAddress = nullptr;
  decltype(&grTexTextureMemRequired) TexTextureMemRequired = nullptr;
  decltype(&grTexDownloadMipMap) TexDownloadMipMap = nullptr;
  decltype(&grTexSource) TexSource = nullptr;
  decltype(&grTexCombine) TexCombine = nullptr;
  decltype(&grTexClampMode) TexClampMode = nullptr;
  decltype(&grTexFilterMode) TexFilterMode = nullptr;
  decltype(&grTexMipMapMode) TexMipMapMode = nullptr;
  decltype(&grLfbWriteRegion) LfbWriteRegion = nullptr;
};

// With a null `module` the entry points linked into this program, else
// those `module` exports. False, with the missing name printed, when the
// module lacks one.
bool BindGlideSoakCalls(HMODULE module, GlideSoakCalls& calls);

}  // namespace vexa::test
