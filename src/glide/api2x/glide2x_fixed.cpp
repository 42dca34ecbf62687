// Hardware-only entry points of the Glide 2.x API. An emulated board has no
// PCI registers, video timing, statistics or utility allocator to speak of,
// so they answer what a healthy idle board answers and change nothing.
#include "glide/api2x/glide2x_types.h"

// A constant word that does not depend on the device slot, so it reads the same before
// grGlideInit, while drawing and after shutdown.
GLIDE2X_ENTRY FxU32 grSstStatus() { return 0x0FFFF03F; }
// Every control code is acknowledged with 1, though none has an effect.
GLIDE2X_ENTRY FxBool grSstControl(FxU32) { return 1; }
// Opening succeeds while the searches below find no card, so a game that opens the bus and then
// looks for a board gets 0 from the search, not from here.
GLIDE2X_ENTRY FxBool pciOpen() { return 1; }

// A loop that waits for queued swaps to drain, such as one running while the count is above 1,
// ends at its first test.
GLIDE2X_ENTRY FxI32 grBufferNumPending() { return 0; }
// Has to agree with grSstIdle, which returns without waiting: a game polling this after it must
// see an idle board.
GLIDE2X_ENTRY FxBool grSstIsBusy() { return 0; }
GLIDE2X_ENTRY FxBool grSstVRetraceOn() { return 0; }
GLIDE2X_ENTRY FxU32 grSstVideoLine() { return 0; }
// The 0 reports failure and the info record is left unwritten, so its fields mean nothing after
// this call. The same holds for gu3dfLoad.
GLIDE2X_ENTRY FxBool gu3dfGetInfo(const char*, Gu3dfInfo*) { return 0; }
GLIDE2X_ENTRY FxBool gu3dfLoad(const char*, Gu3dfInfo*) { return 0; }
GLIDE2X_ENTRY FxI32 guEncodeRLE16(void*, void*, FxU32, FxU32) { return 0; }
// Reserves nothing and gives the same id, 0, to each request. That works only because the gu calls
// that take an id ignore it; making one of them act on its id would first need distinct ids here.
GLIDE2X_ENTRY GrMipMapId_t guTexAllocateMemory(GrChipID_t, FxU8, FxI32, FxI32, GrTextureFormat_t, FxI32, GrLOD_t,
                                               GrLOD_t, GrAspectRatio_t, FxI32, FxI32, FxI32, FxI32, float, FxBool) {
  return 0;
}
GLIDE2X_ENTRY FxBool guTexChangeAttributes(GrMipMapId_t, FxI32, FxI32, GrTextureFormat_t, FxI32, GrLOD_t, GrLOD_t,
                                           GrAspectRatio_t, FxI32, FxI32, FxI32, FxI32) {
  return 0;
}
GLIDE2X_ENTRY GrMipMapId_t guTexCreateColorMipMap() { return 0; }
GLIDE2X_ENTRY GrMipMapId_t guTexGetCurrentMipMap(GrChipID_t) { return 0; }
// Null because no record is kept for an id, in line with guTexAllocateMemory.
GLIDE2X_ENTRY void* guTexGetMipMapInfo(GrMipMapId_t) { return nullptr; }
// No bytes are on offer, matching an allocator that reserves none.
GLIDE2X_ENTRY FxU32 guTexMemQueryAvail(GrChipID_t) { return 0; }
GLIDE2X_ENTRY FxBool pciClose() { return 0; }
GLIDE2X_ENTRY FxBool pciDeviceExists(FxU32) { return 0; }
// The output pointer is not written, here or in the other pci queries that take one; the return
// value is the sole answer.
GLIDE2X_ENTRY FxBool pciFindCard(FxU32, FxU32, FxU32*) { return 0; }
GLIDE2X_ENTRY FxBool pciFindCardMulti(FxU32, FxU32, FxU32*, FxU32) { return 0; }
GLIDE2X_ENTRY FxBool pciFindFreeMTRR(FxU32*) { return 0; }
GLIDE2X_ENTRY FxBool pciFindMTRRMatch(FxU32, FxU32, FxU32, FxU32*) { return 0; }
GLIDE2X_ENTRY FxBool pciGetConfigData(PciRegister, FxU32, FxU32*) { return 0; }
GLIDE2X_ENTRY FxU32 pciGetErrorCode() { return 0; }
// Null rather than an empty text, to go with the error code 0 above.
GLIDE2X_ENTRY const char* pciGetErrorString() { return nullptr; }
GLIDE2X_ENTRY FxU32* pciMapCard(FxU32, FxU32, FxI32, FxU32*, FxU32) { return nullptr; }
GLIDE2X_ENTRY FxU32* pciMapCardMulti(FxU32, FxU32, FxI32, FxU32*, FxU32, FxU32) { return nullptr; }
GLIDE2X_ENTRY FxBool pciMapPhysicalToLinear(FxU32*, FxU32, FxU32*) { return 0; }
GLIDE2X_ENTRY FxBool pciOutputDebugString(const char*) { return 0; }
GLIDE2X_ENTRY FxBool pciSetConfigData(PciRegister, FxU32, FxU32*) { return 0; }
GLIDE2X_ENTRY FxBool pciSetMTRR(FxU32, FxU32, FxU32, FxU32) { return 0; }
GLIDE2X_ENTRY FxBool pciSetPassThroughBase(FxU32*, FxU32) { return 0; }

GLIDE2X_ENTRY void ConvertAndDownloadRle(GrChipID_t, FxU32, GrLOD_t, GrLOD_t, GrAspectRatio_t, GrTextureFormat_t,
                                         FxU32, FxU8*, FxI32, FxU32, FxU32, FxU32, FxU32, FxU32, FxU32, FxU16*) {}
GLIDE2X_ENTRY void grCheckForRoom(FxI32) {}
GLIDE2X_ENTRY void grDisableAllEffects() {}
// The callback is not kept: nothing here reports errors through it.
GLIDE2X_ENTRY void grErrorSetCallback(void (*)(const char*, FxBool)) {}
GLIDE2X_ENTRY void grGlideShamelessPlug(FxBool) {}
// This value and those of the three setters below are dropped. grLfbLock hands the device only its
// own arguments, so a constant set here has no way into a lock.
GLIDE2X_ENTRY void grLfbConstantAlpha(FxU8) {}
GLIDE2X_ENTRY void grLfbConstantDepth(FxU32) {}
GLIDE2X_ENTRY void grLfbWriteColorFormat(GrColorFormat_t) {}
GLIDE2X_ENTRY void grLfbWriteColorSwizzle(FxBool, FxBool) {}
GLIDE2X_ENTRY void grResetTriStats() {}
GLIDE2X_ENTRY void grSplash(float, float, float, float, FxU32) {}
GLIDE2X_ENTRY void grSstConfigPipeline(GrChipID_t, FxU32, FxU32) {}
GLIDE2X_ENTRY void grSstIdle() {}
GLIDE2X_ENTRY void grSstPerfStats(GrSstPerfStats_t*) {}
GLIDE2X_ENTRY void grSstResetPerfStats() {}
GLIDE2X_ENTRY void grSstVidMode(FxU32, GrVideoTimingStruct*) {}
GLIDE2X_ENTRY void grTexMultibase(GrChipID_t, FxBool) {}
GLIDE2X_ENTRY void grTexMultibaseAddress(GrChipID_t, FxU32, FxU32, FxU32, GrTexInfo*) {}
// Neither counter is written, so the caller's variables keep the values they had.
GLIDE2X_ENTRY void grTriStats(FxU32*, FxU32*) {}
GLIDE2X_ENTRY void guMPDrawTriangle(const GrVertex*, const GrVertex*, const GrVertex*) {}
GLIDE2X_ENTRY void guMPInit() {}
GLIDE2X_ENTRY void guMPTexCombineFunction(FxU32) {}
GLIDE2X_ENTRY void guMPTexSource(GrChipID_t, GrMipMapId_t) {}
GLIDE2X_ENTRY void guMovieSetName(const char*) {}
GLIDE2X_ENTRY void guMovieStart() {}
GLIDE2X_ENTRY void guMovieStop() {}
// The texels are dropped, since the id names no memory. Textures reach the device through the
// grTex downloads, which take a start address instead.
GLIDE2X_ENTRY void guTexDownloadMipMap(GrMipMapId_t, const void*, const GuNccTable*) {}
GLIDE2X_ENTRY void guTexDownloadMipMapLevel(GrMipMapId_t, GrLOD_t, const void**) {}
GLIDE2X_ENTRY void guTexMemReset() {}
GLIDE2X_ENTRY void guTexSource(GrMipMapId_t) {}
GLIDE2X_ENTRY void pciUnmapPhysical(FxU32, FxU32) {}
