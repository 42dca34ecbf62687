// The chroma-range entry points grGetProcAddress hands out. The emulated
// board has no chroma-range keying, so grGetString does not name these
// extensions; a program that looks them up anyway still loads, and each
// entry point accepts its arguments and does nothing. They are not
// exported, games reach them only through grGetProcAddress.
#include <cstring>
#include <string>

#include "glide/api3x/glide3x_types.h"
#include "glide/glide_export_guard.h"
#include "glide/glide_log.h"

GLIDE3X_ENTRY void grChromaRangeExt(FxU32, FxU32, FxU32) {}
GLIDE3X_ENTRY void grChromaRangeModeExt(FxU32) {}
GLIDE3X_ENTRY void grTexChromaModeExt(FxU32, FxU32) {}
GLIDE3X_ENTRY void grTexChromaRangeExt(FxU32, FxU32, FxU32, FxU32) {}

namespace {

struct Extension {
  const char* name;
  GrProc entry;
};

const Extension kExtensions[] = {
    {"grChromaRangeExt", reinterpret_cast<GrProc>(&grChromaRangeExt)},
    {"grChromaRangeModeExt", reinterpret_cast<GrProc>(&grChromaRangeModeExt)},
    {"grTexChromaModeExt", reinterpret_cast<GrProc>(&grTexChromaModeExt)},
    {"grTexChromaRangeExt", reinterpret_cast<GrProc>(&grTexChromaRangeExt)},
};

}  // namespace

GLIDE3X_ENTRY GrProc grGetProcAddress(const char* name) {
  if (!name)
    return nullptr;
  for (const Extension& extension : kExtensions) {
    if (std::strcmp(extension.name, name) == 0)
      return extension.entry;
  }
  vexa::GlideGuarded("grGetProcAddress", [&] { vexa::GlideLogErr(std::string("Unsupported extension: ") + name); });
  return nullptr;
}
