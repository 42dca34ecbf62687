// Texture memory queries, texture source and downloads of the 3.x layer.
// 3.x games give LOD and aspect as log2 codes; the downloads go through the
// 2.x entry points, which take the 2.x codes, so the codes are turned into
// those on the way.
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_entries.h"
#include "glide/api3x/glide3x_types.h"
#include "glide/glide_texture_layout.h"

using namespace vexa;

namespace {

// Both code changes are their own inverse.
constexpr GrLOD_t LodTo2x(GrLOD_t lod) { return GlideLodFrom2x(lod); }
constexpr GrAspectRatio_t AspectTo2x(GrAspectRatio_t aspect) { return GlideAspectFrom2x(aspect); }

// Runs fn with the TMU index when the device has that TMU.
template <typename Fn>
bool WithTMU(const char* exportName, GrChipID_t tmu, Fn&& fn) {
  return Glide2xWithDevice(exportName, false, [&](GlideDevice& device) {
    if (!device.GetTMU(tmu))
      return false;
    fn();
    return true;
  });
}

// Every TMU of the board: 3.x games download a table once for all of them.
template <typename Fn>
void ForEachTMU(const char* exportName, Fn&& fn) {
  for (GrChipID_t tmu = 0; tmu < GrChipID_t(kGlideMaxTMUs); tmu++)
    WithTMU(exportName, tmu, [&] { fn(tmu); });
}

}  // namespace

GLIDE3X_ENTRY FxU32 glide3x_grTexCalcMemRequired(GrLOD_t smallLod, GrLOD_t largeLod, GrAspectRatio_t aspect,
                                                 GrTextureFormat_t format) {
  return GlideGuarded("grTexCalcMemRequired", FxU32(0), [&] {
    return GlideTextureMemLayout(smallLod, largeLod, aspect, FxU32(format), GR_MIPMAPLEVELMASK_BOTH, true, nullptr);
  });
}

GLIDE3X_ENTRY FxU32 glide3x_grTexTextureMemRequired(FxU32 evenOdd, GrTexInfo* info) {
  if (!info)
    return 0;
  return GlideGuarded("grTexTextureMemRequired", FxU32(0), [&] {
    return GlideTextureMemLayout(info->smallLod, info->largeLod, info->aspectRatio, FxU32(info->format), evenOdd,
                                 true, nullptr);
  });
}

GLIDE3X_ENTRY void glide3x_grTexSource(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info) {
  if (!info)
    return;
  Glide2xWithDevice("grTexSource", [&](GlideDevice& device) {
    device.StateMachine().SetTexSource(tmu, startAddress, evenOdd, info->smallLod, info->largeLod, info->aspectRatio,
                                       FxU32(info->format));
  });
}

GLIDE3X_ENTRY void glide3x_grTexDownloadMipMap(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info) {
  if (!info || !info->data)
    return;
  GrTexInfo info2x = *info;
  info2x.smallLod = LodTo2x(info->smallLod);
  info2x.largeLod = LodTo2x(info->largeLod);
  info2x.aspectRatio = AspectTo2x(info->aspectRatio);
  WithTMU("grTexDownloadMipMap", tmu, [&] { grTexDownloadMipMap(tmu, startAddress, evenOdd, &info2x); });
}

GLIDE3X_ENTRY void glide3x_grTexDownloadMipMapLevel(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod,
                                                    GrLOD_t largeLod, GrAspectRatio_t aspect,
                                                    GrTextureFormat_t format, FxU32 evenOdd, void* data) {
  if (!data)
    return;
  WithTMU("grTexDownloadMipMapLevel", tmu, [&] {
    grTexDownloadMipMapLevel(tmu, startAddress, LodTo2x(thisLod), LodTo2x(largeLod), AspectTo2x(aspect), format,
                             evenOdd, data);
  });
}

// 1 whenever the TMU exists, whatever the download made of the rows: games
// test the result only for the TMU.
GLIDE3X_ENTRY FxBool glide3x_grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod,
                                                             GrLOD_t largeLod, GrAspectRatio_t aspect,
                                                             GrTextureFormat_t format, FxU32 evenOdd, void* data,
                                                             FxI32 firstRow, FxI32 lastRow) {
  if (!data)
    return 0;
  return WithTMU("grTexDownloadMipMapLevelPartial", tmu, [&] {
    grTexDownloadMipMapLevelPartial(tmu, startAddress, LodTo2x(thisLod), LodTo2x(largeLod), AspectTo2x(aspect),
                                    format, evenOdd, data, firstRow, lastRow);
  });
}

GLIDE3X_ENTRY void glide3x_grTexDownloadTable(FxU32 type, void* data) {
  if (!data)
    return;
  ForEachTMU("grTexDownloadTable", [&](GrChipID_t tmu) { grTexDownloadTable(tmu, type, data); });
}

GLIDE3X_ENTRY void glide3x_grTexDownloadTablePartial(FxU32 type, void* data, FxI32 first, FxI32 last) {
  if (!data)
    return;
  ForEachTMU("grTexDownloadTablePartial",
             [&](GrChipID_t tmu) { grTexDownloadTablePartial(tmu, type, data, first, last); });
}
