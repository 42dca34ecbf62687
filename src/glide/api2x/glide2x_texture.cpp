// Texture and table downloads into a TMU's texture memory. The LOD and
// aspect codes of Glide 2.x become the log2 forms of the TMU here.
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"

using namespace vexa;

namespace {

// Runs fn with the TMU.
template <typename Fn>
void WithTMU(const char* exportName, GrChipID_t tmu, Fn&& fn) {
  // A tmu the device does not have gives a null unit: fn is then not run and the export returns
  // without telling the game.
  Glide2xWithDevice(exportName, [&](GlideDevice& device) {
    if (GlideTMU* unit = device.GetTMU(tmu))
      fn(*unit);
  });
}

}  // namespace

GLIDE2X_ENTRY void grTexDownloadMipMap(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info) {
  // The test for info must come before the one for data, which reads through it. Both run before
  // the device is entered, so an empty call costs nothing there.
  if (!info || !info->data)
    return;
  WithTMU("grTexDownloadMipMap", tmu, [&](GlideTMU& unit) {
    // The record holds 2.x codes. A largeLod of 0 becomes 8, the log2 of 256 texels, and a
    // smallLod of 8 becomes 0, a single texel; an aspect code of 3 becomes 0, a square. The 3.x
    // entry point also arrives here, having turned its log2 codes into 2.x ones first, so the
    // conversion must stay in place for both.
    unit.DownloadMipMap(startAddress, GlideLodFrom2x(info->smallLod), GlideLodFrom2x(info->largeLod),
                        GlideAspectFrom2x(info->aspectRatio), FxU32(info->format), evenOdd, info->data);
  });
}

GLIDE2X_ENTRY void grTexDownloadMipMapLevel(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod, GrLOD_t largeLod,
                                            GrAspectRatio_t aspect, GrTextureFormat_t format, FxU32 evenOdd,
                                            void* data) {
  if (!data)
    return;
  WithTMU("grTexDownloadMipMapLevel", tmu, [&](GlideTMU& unit) {
    unit.DownloadMipMapLevel(startAddress, GlideLodFrom2x(thisLod), GlideLodFrom2x(largeLod),
                             GlideAspectFrom2x(aspect), FxU32(format), evenOdd, data);
  });
}

GLIDE2X_ENTRY void grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod,
                                                   GrLOD_t largeLod, GrAspectRatio_t aspect, GrTextureFormat_t format,
                                                   FxU32 evenOdd, void* data, FxI32 firstRow, FxI32 lastRow) {
  if (!data)
    return;
  WithTMU("grTexDownloadMipMapLevelPartial", tmu, [&](GlideTMU& unit) {
    // Both LODs need the conversion: thisLod names the level being written, largeLod the top of
    // the texture it belongs to. The rows go on as plain numbers, since they do not depend on the
    // LOD coding.
    unit.DownloadMipMapLevel(startAddress, GlideLodFrom2x(thisLod), GlideLodFrom2x(largeLod),
                             GlideAspectFrom2x(aspect), FxU32(format), evenOdd, data, FxU32(firstRow),
                             FxU32(lastRow));
  });
}

GLIDE2X_ENTRY void grTexDownloadTable(GrChipID_t tmu, FxU32 type, void* data) {
  if (!data)
    return;
  WithTMU("grTexDownloadTable", tmu, [&](GlideTMU& unit) { unit.DownloadTable(type, data, 0, 0); });
}

GLIDE2X_ENTRY void grTexDownloadTablePartial(GrChipID_t tmu, FxU32 type, void* data, FxI32 first, FxI32 last) {
  if (!data)
    return;
  WithTMU("grTexDownloadTablePartial", tmu,
          [&](GlideTMU& unit) { unit.DownloadTable(type, data, FxU32(first), FxU32(last)); });
}

GLIDE2X_ENTRY void grTexNCCTable(GrChipID_t tmu, FxU32 table) {
  // The number is unsigned, so this one test leaves just 0 and 1; a game's -1 arrives as
  // 4294967295 and is dropped as well.
  if (table > 1)
    return;
  WithTMU("grTexNCCTable", tmu, [&](GlideTMU& unit) { unit.SelectNCCTable(table); });
}
