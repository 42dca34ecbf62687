#pragma once

#include "glide/api2x/glide2x_types.h"

// The 2.x entry points that the 1.x and 3.x layers call for the operations
// their own entry points share with 2.x until the front end has operations
// of its own for them: linear frame buffer locks and texture downloads, in
// their 2.x argument forms.
GLIDE2X_ENTRY FxBool grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t writeMode, GrOriginLocation_t origin,
                               FxBool pixelPipeline, GrLfbInfo_t* info);
GLIDE2X_ENTRY FxBool grLfbUnlock(GrLock_t type, GrBuffer_t buffer);
GLIDE2X_ENTRY FxBool grLfbWriteRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, GrLfbSrcFmt_t format, FxU32 width,
                                      FxU32 height, FxI32 stride, const void* data);
GLIDE2X_ENTRY void grTexDownloadMipMap(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info);
GLIDE2X_ENTRY void grTexDownloadMipMapLevel(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod, GrLOD_t largeLod,
                                            GrAspectRatio_t aspect, GrTextureFormat_t format, FxU32 evenOdd,
                                            void* data);
GLIDE2X_ENTRY void grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod,
                                                   GrLOD_t largeLod, GrAspectRatio_t aspect, GrTextureFormat_t format,
                                                   FxU32 evenOdd, void* data, FxI32 firstRow, FxI32 lastRow);
GLIDE2X_ENTRY void grTexDownloadTable(GrChipID_t tmu, FxU32 type, void* data);
GLIDE2X_ENTRY void grTexDownloadTablePartial(GrChipID_t tmu, FxU32 type, void* data, FxI32 first, FxI32 last);
GLIDE2X_ENTRY void grGlideInit();
