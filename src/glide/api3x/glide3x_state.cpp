// The 3.x state entry points: each forwards to the device's Glide state
// with the 3.x form of its arguments.
#include "glide/api2x/glide2x_device.h"
#include "glide/api3x/glide3x_types.h"
#include "glide/glide_log.h"

using namespace vexa;

namespace {

template <typename Fn>
void Set3x(const char* exportName, Fn&& fn) {
  Glide2xWithDevice(exportName, [&](GlideDevice& device) { fn(device.StateMachine()); });
}

}  // namespace

GLIDE3X_ENTRY void grCoordinateSpace(FxI32 mode) {
  Set3x("grCoordinateSpace", [&](GlideStateMachine& s) { s.SetCoordinateSpace(mode); });
}

// All 32 bits: 3.x games pass biases beyond the 16 bits of 2.x.
GLIDE3X_ENTRY void glide3x_grDepthBiasLevel(FxI32 level) {
  Set3x("grDepthBiasLevel", [&](GlideStateMachine& s) { s.SetDepthBiasLevel(level); });
}

GLIDE3X_ENTRY void grDepthRange(float nearZ, float farZ) {
  Set3x("grDepthRange", [&](GlideStateMachine& s) { s.SetDepthRange(nearZ, farZ); });
}

GLIDE3X_ENTRY void grStippleMode(FxI32 mode) {
  Set3x("grStippleMode", [&](GlideStateMachine& s) { s.SetStippleMode(mode); });
}

GLIDE3X_ENTRY void grStipplePattern(FxU32 pattern) {
  Set3x("grStipplePattern", [&](GlideStateMachine& s) { s.SetStipplePattern(pattern); });
}

GLIDE3X_ENTRY void grViewport(FxI32 x, FxI32 y, FxI32 width, FxI32 height) {
  Set3x("grViewport", [&](GlideStateMachine& s) { s.SetViewport(x, y, width, height); });
}

GLIDE3X_ENTRY void guGammaCorrectionRGB(float red, float green, float blue) {
  Set3x("guGammaCorrectionRGB", [&](GlideStateMachine& s) { s.SetGamma(red, green, blue); });
}

// The device takes enable before offset, the export the other way round.
GLIDE3X_ENTRY void grVertexLayout(FxU32 param, FxI32 offset, FxU32 mode) {
  Set3x("grVertexLayout", [&](GlideStateMachine& s) { s.SetVertexLayoutParam(param, mode, offset); });
}

GLIDE3X_ENTRY void grGlideGetVertexLayout(void* layout) {
  Set3x("grGlideGetVertexLayout", [&](GlideStateMachine& s) { s.SaveVertexLayout(layout); });
}

GLIDE3X_ENTRY void grGlideSetVertexLayout(const void* layout) {
  if (!layout)
    return;
  Set3x("grGlideSetVertexLayout", [&](GlideStateMachine& s) {
    if (!s.RestoreVertexLayout(layout) && GlideFirstTime(GlideOnce::UnknownVertexLayout))
      GlideLogWarn("grGlideSetVertexLayout: unknown layout handle, layout kept");
  });
}
