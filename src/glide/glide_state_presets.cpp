#include <array>

#include "glide/glide_log.h"
#include "glide/glide_state_machine.h"
#include "util/format.h"

// The Glide 2.x preset combine functions, hints and render-buffer choice.
namespace vexa {

namespace {

// Combine values: functions 0 zero, 1 local, 2 local alpha, 3 scale other,
// 4 scale other add local, 5 ... add local alpha, 6 scale other minus local,
// 7 ... minus local add local; factors 0 zero, 1 local, 3 local alpha,
// 4 texture alpha, 5 LOD fraction, 8 one, 12 one minus texture alpha, 13 one
// minus LOD fraction; local 0 iterated, 1 constant; other 0 iterated,
// 1 texture, 2 constant.
struct ColorPreset {
  GlideCombine combine;
  FxI32 delta0Mode;
};

constexpr GlideCombine Combine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxI32 invert = 0) {
  return {.function = function, .factor = factor, .local = local, .other = other, .invert = invert};
}

constexpr std::array<ColorPreset, 17> kColorPresets = {{
    {Combine(0, 0, 1, 2), 0},     // zero
    {Combine(1, 0, 1, 2), 0},     // constant colour
    {Combine(1, 0, 0, 2), 0},     // iterated colour
    {Combine(1, 0, 0, 2), 1},     // iterated colour, delta zero
    {Combine(3, 8, 1, 1), 0},     // decal texture
    {Combine(3, 1, 1, 1), 0},     // texture times constant colour
    {Combine(3, 1, 0, 1), 0},     // texture times iterated colour
    {Combine(3, 1, 0, 1), 1},     // texture times iterated colour, delta zero
    {Combine(5, 1, 0, 1), 0},     // texture times iterated colour plus alpha
    {Combine(3, 3, 1, 1), 0},     // texture times alpha
    {Combine(4, 3, 0, 1), 0},     // texture times alpha plus iterated colour
    {Combine(4, 8, 0, 1), 0},     // texture plus iterated colour
    {Combine(6, 8, 0, 1), 0},     // texture minus iterated colour
    {Combine(7, 4, 1, 0), 0},     // constant blended with iterated by texture alpha
    {Combine(4, 3, 0, 1), 0},     // diffuse and specular A
    {Combine(5, 1, 0, 1), 0},     // diffuse and specular B
    {Combine(0, 0, 1, 2, 1), 0},  // one
}};

constexpr std::array<GlideCombine, 4> kAlphaPresets = {{
    Combine(1, 0, 1, 2),  // constant alpha
    Combine(1, 0, 0, 2),  // iterated alpha
    Combine(3, 8, 1, 1),  // texture alpha
    Combine(3, 1, 0, 1),  // texture alpha times iterated alpha
}};

// One function and factor for both RGB and alpha, and the RGB invert flag.
struct TexPreset {
  FxI32 function;
  FxI32 factor;
  FxI32 rgbInvert;
};

constexpr std::array<TexPreset, 11> kTexPresets = {{
    {0, 0, 0},   // zero
    {1, 0, 0},   // decal
    {3, 8, 0},   // other
    {4, 8, 0},   // add
    {3, 1, 0},   // multiply
    {6, 8, 0},   // subtract
    {7, 12, 0},  // detail
    {7, 4, 0},   // detail other
    {7, 13, 0},  // trilinear odd
    {7, 5, 0},   // trilinear even
    {0, 0, 1},   // one
}};

constexpr FxU32 kLastRenderBuffer = GR_BUFFER_AUXBUFFER;

}  // namespace

void GlideStateMachine::SetColorCombineFunction(FxU32 preset) {
  if (preset >= kColorPresets.size()) {
    GlideLogErr(str::format("Unknown color combine function: ", preset));
    return;
  }
  const ColorPreset& row = kColorPresets[preset];
  Update(m_state.delta0Mode, row.delta0Mode, GlideDirtyFlag::FfpsPushData);
  Update(m_state.colorCombine, row.combine, GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetAlphaSource(FxU32 preset) {
  if (preset >= kAlphaPresets.size())
    return;
  Update(m_state.alphaCombine, kAlphaPresets[preset], GlideDirtyFlag::FfpsPushData);
}

void GlideStateMachine::SetTexCombineFunction(FxI32 tmu, FxU32 preset) {
  if (preset >= kTexPresets.size())
    return;
  const TexPreset& row = kTexPresets[preset];
  SetTexCombine(tmu, row.function, row.factor, row.function, row.factor, row.rgbInvert, 0);
}

void GlideStateMachine::SetHint(FxU32 type, FxU32 value) {
  if (type == GR_HINT_STWHINT) {
    Update(m_state.stwHint, value, GlideDirtyFlag::SharedPushData);
    return;
  }
  if (GlideFirstTime(GlideOnce::UnhandledHint))
    GlideLogWarn(str::format("Unhandled hint: ", type));
}

void GlideStateMachine::SetRenderBuffer(FxU32 buffer) {
  if (buffer > kLastRenderBuffer) {
    if (GlideFirstTime(GlideOnce::UnexpectedRenderBuffer))
      GlideLogWarn(str::format("Unexpected render buffer: ", buffer));
    return;
  }
  Update(m_state.renderBuffer, FxI32(buffer), GlideDirtyFlag::Framebuffer);
}

}  // namespace vexa
