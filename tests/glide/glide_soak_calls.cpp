/*
 * Fills a table of Glide function pointers, either with the addresses of the functions linked into
 * the program or with those a loaded library exports. One helper resolves a single entry and
 * reports whether it got an address, and the public function runs it over the whole table before
 * it judges the result. The table is usable only after a true return, since a failed lookup leaves
 * its slot null.
 */
#include "glide_soak_calls.h"

#include <cstdio>

namespace vexa::test {

namespace {

// Fn is deduced from both `linked` and `slot`, so pairing a function with a slot of another type
// does not compile. The name is only a string and gets no such check.
template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn linked, Fn& slot) {
  // A null module skips the lookup, and the address of a linked function is never null, so that
  // case cannot fail.
  slot = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : linked;
  if (!slot)
    std::fprintf(stderr, "the library does not export %s\n", name);
  return slot != nullptr;
}

}  // namespace

// On false the table is still written: entries that were found are set and the others are null.
bool BindGlideSoakCalls(HMODULE module, GlideSoakCalls& calls) {
  GlideSoakCalls& c = calls;
  // Every one is bound, so each missing name is printed.
  const bool bound[] = {
      Bind(module, "grGlideInit", &grGlideInit, c.GlideInit),
      Bind(module, "grGlideShutdown", &grGlideShutdown, c.GlideShutdown),
      Bind(module, "grGlideGetState", &grGlideGetState, c.GlideGetState),
      Bind(module, "grGlideSetState", &grGlideSetState, c.GlideSetState),
      Bind(module, "grSstSelect", &grSstSelect, c.SstSelect),
      Bind(module, "grSstWinOpen", &grSstWinOpen, c.SstWinOpen),
      Bind(module, "grSstWinClose", &grSstWinClose, c.SstWinClose),
      Bind(module, "grSstIdle", &grSstIdle, c.SstIdle),
      Bind(module, "grSstOrigin", &grSstOrigin, c.SstOrigin),
      Bind(module, "grClipWindow", &grClipWindow, c.ClipWindow),
      Bind(module, "grBufferClear", &grBufferClear, c.BufferClear),
      Bind(module, "grBufferSwap", &grBufferSwap, c.BufferSwap),
      Bind(module, "grDrawTriangle", &grDrawTriangle, c.DrawTriangle),
      Bind(module, "grColorCombine", &grColorCombine, c.ColorCombine),
      Bind(module, "grAlphaCombine", &grAlphaCombine, c.AlphaCombine),
      Bind(module, "grAlphaBlendFunction", &grAlphaBlendFunction, c.AlphaBlendFunction),
      Bind(module, "grAlphaTestFunction", &grAlphaTestFunction, c.AlphaTestFunction),
      Bind(module, "grCullMode", &grCullMode, c.CullMode),
      Bind(module, "grDepthBufferMode", &grDepthBufferMode, c.DepthBufferMode),
      Bind(module, "grDepthBufferFunction", &grDepthBufferFunction, c.DepthBufferFunction),
      Bind(module, "grDepthMask", &grDepthMask, c.DepthMask),
      Bind(module, "grFogMode", &grFogMode, c.FogMode),
      Bind(module, "grFogColorValue", &grFogColorValue, c.FogColorValue),
      Bind(module, "grFogTable", &grFogTable, c.FogTable),
      Bind(module, "guFogGenerateExp", &guFogGenerateExp, c.FogGenerateExp),
      Bind(module, "grTexMinAddress", &grTexMinAddress, c.TexMinAddress),
      Bind(module, "grTexMaxAddress", &grTexMaxAddress, c.TexMaxAddress),
      Bind(module, "grTexTextureMemRequired", &grTexTextureMemRequired, c.TexTextureMemRequired),
      Bind(module, "grTexDownloadMipMap", &grTexDownloadMipMap, c.TexDownloadMipMap),
      Bind(module, "grTexSource", &grTexSource, c.TexSource),
      Bind(module, "grTexCombine", &grTexCombine, c.TexCombine),
      Bind(module, "grTexClampMode", &grTexClampMode, c.TexClampMode),
      Bind(module, "grTexFilterMode", &grTexFilterMode, c.TexFilterMode),
      Bind(module, "grTexMipMapMode", &grTexMipMapMode, c.TexMipMapMode),
      Bind(module, "grLfbWriteRegion", &grLfbWriteRegion, c.LfbWriteRegion),
  };
  // The lookups have all run by now; joining them with && would have stopped at the first missing
  // name.
  for (bool b : bound) {
    if (!b)
      return false;
  }
  return true;
}

}  // namespace vexa::test
