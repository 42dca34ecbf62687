/*
 * Gives C and C++ clients the fixed-width types, numeric codes, plain records and __stdcall entry
 * points needed to drive glide2x.dll. The calls work on state held by the library: combine, blend,
 * depth, fog and texture settings stay in force for later draws until another call changes them. A
 * client runs grGlideInit, grSstSelect and grSstWinOpen before it draws, and grSstWinClose and
 * grGlideShutdown at the end. Texels are first downloaded to an address in texture memory, then
 * selected by that address through grTexSource.
 */
#pragma once

// The Glide 2.x interface as a program that links to glide2x.dll sees it:
// the types, the codes the exports take and the entry points. It stands on
// its own (no project header), so any Windows client can include it. It
// declares the entry points a drawing program uses; glide2x_exports.txt
// lists every export, and a client that needs another adds it here.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// On 32-bit x86 the called function pops its own arguments, so a prototype whose parameter list
// differs from the export leaves the stack unbalanced after the call.
#define FX_CALL __stdcall

typedef uint8_t FxU8;
typedef uint16_t FxU16;
typedef int32_t FxI32;
typedef uint32_t FxU32;
// Four bytes wide, unlike the one-byte C++ bool, so the two cannot be swapped in a prototype or a
// record.
typedef FxI32 FxBool;
#define FXTRUE 1
#define FXFALSE 0

// The channel order follows the format given to grSstWinOpen: under GR_COLORFORMAT_ARGB,
// 0x00182838 is red 0x18, green 0x28, blue 0x38.
typedef FxU32 GrColor_t;
typedef FxU8 GrAlpha_t;
typedef FxU8 GrFog_t;
typedef FxI32 GrChipID_t;
typedef FxI32 GrBuffer_t;
typedef FxI32 GrCmpFnc_t;
typedef FxI32 GrColorFormat_t;
// These code types are aliases of one integer type, so the compiler accepts arguments in the wrong
// order: GR_COMBINE_FACTOR_LOCAL passed as a function is read as GR_COMBINE_FUNCTION_LOCAL, since
// both are 0x1.
typedef FxI32 GrCombineFunction_t;
typedef FxI32 GrCombineFactor_t;
typedef FxI32 GrCombineLocal_t;
typedef FxI32 GrCombineOther_t;
typedef FxI32 GrAlphaBlendFnc_t;
typedef FxI32 GrCullMode_t;
typedef FxI32 GrDepthBufferMode_t;
typedef FxI32 GrFogMode_t;
typedef FxI32 GrOriginLocation_t;
typedef FxU32 GrScreenResolution_t;
typedef FxU32 GrScreenRefresh_t;
typedef FxI32 GrLOD_t;
typedef FxI32 GrAspectRatio_t;
typedef FxI32 GrTextureFormat_t;
typedef FxI32 GrTextureClampMode_t;
typedef FxI32 GrTextureFilterMode_t;
typedef FxI32 GrMipMapMode_t;
typedef FxU32 GrTexTable_t;
typedef FxI32 GrLfbSrcFmt_t;
typedef FxI32 GrLock_t;
typedef FxI32 GrLfbWriteMode_t;

#define GR_TMU0 0
#define GR_TMU1 1

#define GR_BUFFER_FRONTBUFFER 0
#define GR_BUFFER_BACKBUFFER 1
#define GR_BUFFER_AUXBUFFER 2

#define GR_RESOLUTION_640x480 0x7
#define GR_RESOLUTION_800x600 0x8
#define GR_REFRESH_60Hz 0x0
#define GR_COLORFORMAT_ARGB 0x0
#define GR_ORIGIN_UPPER_LEFT 0x0
#define GR_ORIGIN_LOWER_LEFT 0x1
#define GR_ORIGIN_ANY 0xFF

// The codes are bit sets of less (1), equal (2) and greater (4): LEQUAL is 1 + 2 = 3, NOTEQUAL is
// 1 + 4 = 5 and ALWAYS is 7.
#define GR_CMP_NEVER 0
#define GR_CMP_LESS 1
#define GR_CMP_EQUAL 2
#define GR_CMP_LEQUAL 3
#define GR_CMP_GREATER 4
#define GR_CMP_NOTEQUAL 5
#define GR_CMP_GEQUAL 6
#define GR_CMP_ALWAYS 7

#define GR_DEPTHBUFFER_DISABLE 0
#define GR_DEPTHBUFFER_ZBUFFER 1
#define GR_DEPTHBUFFER_WBUFFER 2

#define GR_CULL_DISABLE 0
#define GR_CULL_NEGATIVE 1
#define GR_CULL_POSITIVE 2

#define GR_COMBINE_FUNCTION_ZERO 0x0
#define GR_COMBINE_FUNCTION_NONE GR_COMBINE_FUNCTION_ZERO
#define GR_COMBINE_FUNCTION_LOCAL 0x1
#define GR_COMBINE_FUNCTION_LOCAL_ALPHA 0x2
#define GR_COMBINE_FUNCTION_SCALE_OTHER 0x3
#define GR_COMBINE_FUNCTION_BLEND_OTHER GR_COMBINE_FUNCTION_SCALE_OTHER
#define GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL 0x4
#define GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL_ALPHA 0x5
#define GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL 0x6
#define GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL 0x7
// Computes factor * (other - local) + local: with factor 0.5, other 200 and local 100 the result
// is 150.
#define GR_COMBINE_FUNCTION_BLEND GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL
#define GR_COMBINE_FUNCTION_SCALE_OTHER_MINUS_LOCAL_ADD_LOCAL_ALPHA 0x8
#define GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL 0x9
#define GR_COMBINE_FUNCTION_BLEND_LOCAL GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL
// The value is hexadecimal 0x10, that is 16, so the codes have a gap after 0x9 and do not suit a
// densely packed lookup table.
#define GR_COMBINE_FUNCTION_SCALE_MINUS_LOCAL_ADD_LOCAL_ALPHA 0x10

#define GR_COMBINE_FACTOR_ZERO 0x0
#define GR_COMBINE_FACTOR_NONE GR_COMBINE_FACTOR_ZERO
#define GR_COMBINE_FACTOR_LOCAL 0x1
#define GR_COMBINE_FACTOR_OTHER_ALPHA 0x2
#define GR_COMBINE_FACTOR_LOCAL_ALPHA 0x3
#define GR_COMBINE_FACTOR_TEXTURE_ALPHA 0x4
// Bit 0x8 turns a factor into one minus it: ZERO 0x0 becomes ONE 0x8, and LOCAL_ALPHA 0x3 becomes
// ONE_MINUS_LOCAL_ALPHA 0xb.
#define GR_COMBINE_FACTOR_ONE 0x8
#define GR_COMBINE_FACTOR_ONE_MINUS_LOCAL 0x9
#define GR_COMBINE_FACTOR_ONE_MINUS_OTHER_ALPHA 0xa
#define GR_COMBINE_FACTOR_ONE_MINUS_LOCAL_ALPHA 0xb
#define GR_COMBINE_FACTOR_ONE_MINUS_TEXTURE_ALPHA 0xc

#define GR_COMBINE_LOCAL_ITERATED 0x0
#define GR_COMBINE_LOCAL_CONSTANT 0x1
// NONE still selects the constant colour, so it suits only a combine function that does not read
// the local input; GR_COMBINE_OTHER_NONE works the same way for the other input.
#define GR_COMBINE_LOCAL_NONE GR_COMBINE_LOCAL_CONSTANT
#define GR_COMBINE_LOCAL_DEPTH 0x2

#define GR_COMBINE_OTHER_ITERATED 0x0
#define GR_COMBINE_OTHER_TEXTURE 0x1
#define GR_COMBINE_OTHER_CONSTANT 0x2
#define GR_COMBINE_OTHER_NONE GR_COMBINE_OTHER_CONSTANT

#define GR_BLEND_ZERO 0x0
#define GR_BLEND_SRC_ALPHA 0x1
#define GR_BLEND_SRC_COLOR 0x2
// Source and destination colour share a code because the position decides: as a source factor it
// means the destination colour, as a destination factor the source colour.
#define GR_BLEND_DST_COLOR GR_BLEND_SRC_COLOR
#define GR_BLEND_DST_ALPHA 0x3
#define GR_BLEND_ONE 0x4
#define GR_BLEND_ONE_MINUS_SRC_ALPHA 0x5
#define GR_BLEND_ONE_MINUS_SRC_COLOR 0x6
#define GR_BLEND_ONE_MINUS_DST_COLOR GR_BLEND_ONE_MINUS_SRC_COLOR
#define GR_BLEND_ONE_MINUS_DST_ALPHA 0x7
#define GR_BLEND_PREFOG_COLOR 0xf

#define GR_FOG_DISABLE 0x0
#define GR_FOG_WITH_ITERATED_ALPHA 0x1
#define GR_FOG_WITH_TABLE 0x2
// MULT2 and ADD2 are flags to be ORed into a fog mode, not modes of their own.
#define GR_FOG_MULT2 0x100
#define GR_FOG_ADD2 0x200
#define GR_FOG_TABLE_SIZE 64

// Codes rise as textures shrink: the longer side is 256 >> code, so GR_LOD_8 (5) gives 8 texels. A
// smallLod is therefore numerically equal to or greater than its largeLod.
#define GR_LOD_256 0x0
#define GR_LOD_128 0x1
#define GR_LOD_64 0x2
#define GR_LOD_32 0x3
#define GR_LOD_16 0x4
#define GR_LOD_8 0x5
#define GR_LOD_4 0x6
#define GR_LOD_2 0x7
#define GR_LOD_1 0x8

// Width to height, with the LOD naming the longer side: GR_LOD_256 at 8x1 is 256 by 32 texels, and
// at 1x8 it is 32 by 256.
#define GR_ASPECT_8x1 0x0
#define GR_ASPECT_4x1 0x1
#define GR_ASPECT_2x1 0x2
#define GR_ASPECT_1x1 0x3
#define GR_ASPECT_1x2 0x4
#define GR_ASPECT_1x4 0x5
#define GR_ASPECT_1x8 0x6

#define GR_TEXFMT_RGB_332 0x0
#define GR_TEXFMT_ALPHA_8 0x2
#define GR_TEXFMT_INTENSITY_8 0x3
// Each texel is an index into the palette loaded with GR_TEXTABLE_PALETTE, so the colours depend
// on that table as well as on the texels.
#define GR_TEXFMT_P_8 0x5
#define GR_TEXFMT_RGB_565 0xa
#define GR_TEXFMT_ARGB_1555 0xb
#define GR_TEXFMT_ARGB_4444 0xc

#define GR_TEXTABLE_NCC0 0x0
#define GR_TEXTABLE_NCC1 0x1
#define GR_TEXTABLE_PALETTE 0x2

#define GR_TEXTURECLAMP_WRAP 0x0
#define GR_TEXTURECLAMP_CLAMP 0x1
#define GR_TEXTUREFILTER_POINT_SAMPLED 0x0
#define GR_TEXTUREFILTER_BILINEAR 0x1
#define GR_MIPMAP_DISABLE 0x0
#define GR_MIPMAP_NEAREST 0x1
#define GR_MIPMAPLEVELMASK_EVEN 0x1
#define GR_MIPMAPLEVELMASK_ODD 0x2
// EVEN | ODD, so every mipmap level is included. The same mask belongs in the size query, the
// download and grTexSource, or the level addresses disagree.
#define GR_MIPMAPLEVELMASK_BOTH 0x3

#define GR_LFB_SRC_FMT_565 0x0
#define GR_LFB_SRC_FMT_555 0x1
#define GR_LFB_SRC_FMT_1555 0x2
#define GR_LFB_SRC_FMT_888 0x4
#define GR_LFB_SRC_FMT_8888 0x5

#define GR_LFB_READ_ONLY 0x0
#define GR_LFB_WRITE_ONLY 0x1

#define GR_LFBWRITEMODE_565 0x0
#define GR_LFBWRITEMODE_555 0x1
#define GR_LFBWRITEMODE_1555 0x2
#define GR_LFBWRITEMODE_888 0x4
#define GR_LFBWRITEMODE_8888 0x5
#define GR_LFBWRITEMODE_ANY 0xFF

// x and y in screen pixels; ooz is the depth-buffer value, oow the 1/w
// that perspective and table fog use; sow and tow are s/w and t/w.
typedef struct {
  // Coordinates run 0 to 256 along the longer side whatever the texture's size. They are stored
  // already multiplied by oow: s = 256 at oow = 1/4000 is stored as 0.064, and 0.064 / 0.00025
  // gives 256 back.
  float sow, tow, oow;
} GrTmuVertex;

// The vertex of two TMUs, 60 bytes, that the library reads: the vertex
// lists step by its size, so a record of another size moves every vertex
// after the first.
typedef struct {
  float x, y, z;
  // Colour channels and alpha are floats from 0 to 255, not 0 to 1.
  float r, g, b;
  // Sits between b and a, so the four colour channels are not contiguous and cannot be filled as
  // one float[4].
  float ooz;
  float a;
  float oow;
  GrTmuVertex tmuvtx[2];
} GrVertex;

#ifdef __cplusplus
// Nine floats take 36 bytes and two GrTmuVertex records 12 each, 60 in all. Only a C++ build
// checks this, as C skips the block.
static_assert(sizeof(GrVertex) == 60, "GrVertex is the 60-byte vertex the library reads");
static_assert(offsetof(GrVertex, r) == 12 && offsetof(GrVertex, ooz) == 24 && offsetof(GrVertex, a) == 28 &&
                  offsetof(GrVertex, oow) == 32 && offsetof(GrVertex, tmuvtx[0].sow) == 36 &&
                  offsetof(GrVertex, tmuvtx[0].oow) == 44 && offsetof(GrVertex, tmuvtx[1].sow) == 48 &&
                  offsetof(GrVertex, tmuvtx[1].oow) == 56,
              "GrVertex fields lie where the library reads them");
#endif

typedef struct {
  GrLOD_t smallLod;
  GrLOD_t largeLod;
  GrAspectRatio_t aspectRatio;
  GrTextureFormat_t format;
  // Texels of the levels from largeLod to smallLod, the largest first. A single 8x8 P_8 level is
  // 64 bytes; RGB_565 needs two bytes for each texel.
  void* data;
} GrTexInfo;

// What grLfbLock hands out: the pixels, their row pitch and the write mode
// they are in; the caller sets the size.
typedef struct {
  // Set to sizeof(GrLfbInfo_t) before the lock. The pointer member makes that size depend on the
  // target, so a literal number would not be portable.
  int size;
  void* lfbPtr;
  // Row y starts at lfbPtr + y * strideInBytes; the pitch may exceed width times pixel size, so
  // rows must not be assumed to be packed.
  FxU32 strideInBytes;
  GrLfbWriteMode_t writeMode;
  GrOriginLocation_t origin;
} GrLfbInfo_t;

// Room for a saved state, which the library writes into it: the 312 bytes
// Glide 2.x games have always set aside.
typedef struct {
  FxU32 words[78];
} GrState;

// The 256 entries of a palette, each 0x00RRGGBB.
typedef struct {
  // Fill or zero all 256 entries even when the texels use few: grTexDownloadTable takes a void
  // pointer and cannot check the length.
  FxU32 data[256];
} GuTexPalette;

void FX_CALL grGlideInit(void);
void FX_CALL grGlideShutdown(void);
void FX_CALL grGlideGetState(GrState* state);
void FX_CALL grGlideSetState(const GrState* state);
void FX_CALL grSstSelect(int board);
// The handle is passed as an integer, which keeps windows.h out of this header. FXFALSE means no
// window was opened, so test it before drawing.
FxBool FX_CALL grSstWinOpen(uintptr_t window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                            GrColorFormat_t format, GrOriginLocation_t origin, int colorBuffers, int auxBuffers);
void FX_CALL grSstWinClose(void);
FxU32 FX_CALL grSstScreenWidth(void);
FxU32 FX_CALL grSstScreenHeight(void);
void FX_CALL grSstOrigin(GrOriginLocation_t origin);
void FX_CALL grSstIdle(void);

// Under GR_CMP_LESS, depth 0xFFFF is the farthest value and lets nearer pixels pass. Buffers whose
// writes are masked off are not cleared, so restore grDepthMask first.
void FX_CALL grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU16 depth);
void FX_CALL grBufferSwap(int interval);
void FX_CALL grRenderBuffer(GrBuffer_t buffer);
// The minimum edges are inclusive and the maximum edges exclusive: a full 640x480 screen is 0, 0,
// 640, 480.
void FX_CALL grClipWindow(FxU32 minX, FxU32 minY, FxU32 maxX, FxU32 maxY);

void FX_CALL grDrawPoint(const GrVertex* v);
void FX_CALL grDrawLine(const GrVertex* a, const GrVertex* b);
void FX_CALL grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);
void FX_CALL grDrawPolygonVertexList(int count, const GrVertex* vertices);
void FX_CALL grDrawPlanarPolygonVertexList(int count, const GrVertex* vertices);

void FX_CALL grColorCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                            GrCombineOther_t other, FxBool invert);
void FX_CALL grAlphaCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                            GrCombineOther_t other, FxBool invert);
// The result is source * source factor + destination * destination factor. Blue at alpha 128 over
// red, with SRC_ALPHA and ONE_MINUS_SRC_ALPHA, gives about red 127, blue 128.
void FX_CALL grAlphaBlendFunction(GrAlphaBlendFnc_t rgbSrc, GrAlphaBlendFnc_t rgbDst, GrAlphaBlendFnc_t alphaSrc,
                                  GrAlphaBlendFnc_t alphaDst);
void FX_CALL grAlphaTestFunction(GrCmpFnc_t function);
void FX_CALL grAlphaTestReferenceValue(GrAlpha_t value);
void FX_CALL grConstantColorValue(GrColor_t value);
void FX_CALL grColorMask(FxBool rgb, FxBool alpha);
void FX_CALL grCullMode(GrCullMode_t mode);
void FX_CALL grDepthBufferMode(GrDepthBufferMode_t mode);
void FX_CALL grDepthBufferFunction(GrCmpFnc_t function);
void FX_CALL grDepthMask(FxBool enable);
void FX_CALL grDepthBiasLevel(FxI32 level);

void FX_CALL grFogMode(GrFogMode_t mode);
void FX_CALL grFogColorValue(GrColor_t color);
// The array bound is not enforced, as the parameter is a plain pointer in C and C++; the caller
// must supply all 64 entries.
void FX_CALL grFogTable(const GrFog_t table[GR_FOG_TABLE_SIZE]);
void FX_CALL guFogGenerateExp(GrFog_t table[GR_FOG_TABLE_SIZE], float density);
void FX_CALL guFogGenerateExp2(GrFog_t table[GR_FOG_TABLE_SIZE], float density);
void FX_CALL guFogGenerateLinear(GrFog_t table[GR_FOG_TABLE_SIZE], float nearW, float farW);
float FX_CALL guFogTableIndexToW(int index);

FxU32 FX_CALL grTexMinAddress(GrChipID_t tmu);
FxU32 FX_CALL grTexMaxAddress(GrChipID_t tmu);
// Add the result to one texture's start address to get the next free one.
FxU32 FX_CALL grTexTextureMemRequired(FxU32 evenOdd, GrTexInfo* info);
void FX_CALL grTexDownloadMipMap(GrChipID_t tmu, FxU32 start, FxU32 evenOdd, GrTexInfo* info);
void FX_CALL grTexDownloadTable(GrChipID_t tmu, GrTexTable_t type, void* data);
void FX_CALL grTexSource(GrChipID_t tmu, FxU32 start, FxU32 evenOdd, GrTexInfo* info);
void FX_CALL grTexCombine(GrChipID_t tmu, GrCombineFunction_t rgbFunction, GrCombineFactor_t rgbFactor,
                          GrCombineFunction_t alphaFunction, GrCombineFactor_t alphaFactor, FxBool rgbInvert,
                          FxBool alphaInvert);
void FX_CALL grTexClampMode(GrChipID_t tmu, GrTextureClampMode_t s, GrTextureClampMode_t t);
void FX_CALL grTexFilterMode(GrChipID_t tmu, GrTextureFilterMode_t minFilter, GrTextureFilterMode_t magFilter);
void FX_CALL grTexMipMapMode(GrChipID_t tmu, GrMipMapMode_t mode, FxBool lodBlend);

// Pair each successful lock with grLfbUnlock for the same type and buffer; lfbPtr must not be used
// after that.
FxBool FX_CALL grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t writeMode, GrOriginLocation_t origin,
                         FxBool pixelPipeline, GrLfbInfo_t* info);
FxBool FX_CALL grLfbUnlock(GrLock_t type, GrBuffer_t buffer);
// The stride counts bytes, not pixels: a packed 64-pixel row in 8888 needs 256.
FxBool FX_CALL grLfbWriteRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, GrLfbSrcFmt_t format, FxU32 width, FxU32 height,
                                FxI32 strideBytes, const void* data);
FxBool FX_CALL grLfbReadRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height, FxU32 strideBytes,
                               void* data);

#ifdef __cplusplus
}
#endif
