#pragma once

#include <cstdint>

#include "glide/glide_board.h"
#include "glide/glide_lfb.h"
#include "glide/glide_types.h"

// The Glide 2.x binary interface that games are compiled against: the
// calling convention and the records the exports take. Every export is
// __stdcall with 32-bit arguments on i686; x86-64 ignores the convention.
#define FX_CALL __stdcall
#define GLIDE2X_ENTRY extern "C" FX_CALL

using FxBool = FxI32;
using FxU16 = uint16_t;
using GrChipID_t = FxI32;
using GrLOD_t = FxI32;
using GrAspectRatio_t = FxI32;
using GrTextureFormat_t = FxI32;
using GrFog_t = FxU8;
using GrMipMapId_t = FxU32;
using GrBuffer_t = FxI32;
using GrLock_t = FxI32;
using GrLfbWriteMode_t = FxI32;
using GrOriginLocation_t = FxI32;
using GrLfbSrcFmt_t = FxI32;
// The window argument of grSstWinOpen: 32 bits for 32-bit games, a whole
// handle in the x86-64 build.
using FxWindowHandle = uintptr_t;

// One vertex as Glide 2.x games hand it over; the draws read it through the
// fixed layout that grGlideInit enters.
struct GrVertex;
// Records the exports pass through to the device or ignore.
struct GrResolution;
struct GrSstPerfStats_t;
struct Gu3dfInfo;
struct GuNccTable;
struct GrVideoTimingStruct;

// The texture description of grTexSource and the downloads, LODs and
// aspect in Glide 2.x codes.
struct GrTexInfo {
  GrLOD_t smallLod;
  GrLOD_t largeLod;
  GrAspectRatio_t aspectRatio;
  GrTextureFormat_t format;
  void* data;
};

using GrHwConfiguration = vexa::GlideHwConfig;

// The PCI register record that two pci exports take by value.
struct PciRegister {
  FxU32 regAddress;
  FxU32 sizeInBytes;
  FxU32 rwFlag;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(GrTexInfo) == 20, "games pass the 32-bit record");
static_assert(sizeof(GrLfbInfo_t) == 20, "games pass the 32-bit record");
static_assert(sizeof(PciRegister) == 12, "the record is passed by value in 12 argument bytes");
#endif

namespace vexa {

// Glide 2.x codes to the log2 forms of the front end: LOD codes count down
// from 256 texels, aspect codes from 8:1.
constexpr int32_t GlideLodFrom2x(GrLOD_t lod) { return 8 - lod; }
constexpr int32_t GlideAspectFrom2x(GrAspectRatio_t aspect) { return 3 - aspect; }

}  // namespace vexa
