#version 460
#extension GL_GOOGLE_include_directive : require

// "FF VS": Glide vertices, already in window (or clip) coordinates, to the
// rasteriser with the iterated values the pixel pipeline needs.

#include "glide_ff_interface.glsl"

layout(push_constant) uniform RenderStates {
  layout(offset = 0) GlideSharedPushData global;
} rs;

layout(location = 0) in vec2 in_XY;
layout(location = 1) in float in_Z;
layout(location = 2) in float in_W;
layout(location = 3) in float in_Q;
layout(location = 4) in float in_A;
layout(location = 5) in vec3 in_RGB;
layout(location = 6) in uvec4 in_PARGB;
layout(location = 7) in vec2 in_ST0;
layout(location = 8) in vec2 in_ST1;
layout(location = 9) in vec2 in_ST2;
layout(location = 10) in float in_Q0;
layout(location = 11) in float in_Q1;
layout(location = 12) in float in_Q2;
layout(location = 13) in float in_FOGEXT;

layout(location = 0) out vec3 out_STQ0;
layout(location = 1) out vec3 out_STQ1;
layout(location = 2) out vec3 out_STQ2;
layout(location = 3) out vec4 out_Color;
layout(location = 4) out float out_Z;
layout(location = 5) out float out_W;
layout(location = 6) out float out_Q;
layout(location = 7) out float out_Fog;

out gl_PerVertex {
  vec4 gl_Position;
  float gl_PointSize;
};

// Glide games add 3 * 2^18 to snap coordinates to the hardware's grid.
const float kSnapBias = 786432.0;

bool isFinite(float value) { return !isnan(value) && !isinf(value); }

vec2 stOf(int tmu) { return tmu == 0 ? in_ST0 : tmu == 1 ? in_ST1 : in_ST2; }
float qOf(int tmu) { return tmu == 0 ? in_Q0 : tmu == 1 ? in_Q1 : in_Q2; }

// ST from the TMU's own coordinates or those of the nearest lower TMU that
// has some; the divisor from its own Q, a lower TMU's Q, or W.
vec3 texCoord(uint flags, int tmu, float w) {
  int stTmu = tmu;
  while (stTmu > 0 && !hasST(flags, stTmu))
    stTmu--;
  int qTmu = tmu;
  while (qTmu >= 0 && !hasQ(flags, qTmu))
    qTmu--;
  return vec3(stOf(stTmu), qTmu >= 0 ? qOf(qTmu) : w);
}

// Each part of the colour from where the layout gives it: RGB and A from
// their floats, else from the packed colour; a part given nowhere reads 0.
// A NaN in a float in use sends the whole colour to the packed one.
vec4 vertexColor(uint flags) {
  const bool hasRGB = (flags & kFlagRGB) != 0u;
  const bool hasA = (flags & kFlagA) != 0u;
  const vec4 packed = (flags & kFlagPARGB) != 0u ? vec4(in_PARGB.zyxw) : vec4(0.0);
  if ((hasRGB && any(isnan(in_RGB))) || (hasA && isnan(in_A)))
    return packed;
  return vec4(hasRGB ? in_RGB : packed.rgb, hasA ? in_A : packed.a);
}

void main() {
  const GlideSharedPushData pushed = rs.global;
  const uint flags = pushed.flags;

  vec2 xy = in_XY;
  if (xy.x >= kSnapBias && xy.y >= kSnapBias)
    xy -= vec2(kSnapBias);
  if (pushed.coordinateSpace == 0u)
    xy = xy / vec2(pushed.viewport.extent) * 2.0 - 1.0;
  gl_Position = vec4(xy, 0.0, 1.0);
  gl_PointSize = 1.0;

  const float z = (flags & kFlagZ) != 0u && isFinite(in_Z) ? in_Z : 0.0;
  const float q = (flags & kFlagQ) != 0u && isFinite(in_Q) ? in_Q : 1.0;
  float w = q;
  if ((flags & kFlagW) != 0u && isFinite(in_W))
    w = (flags & kFlagGlide3x) != 0u ? 1.0 / in_W : in_W;

  out_STQ0 = texCoord(flags, 0, w);
  out_STQ1 = texCoord(flags, 1, w);
  out_STQ2 = texCoord(flags, 2, w);
  out_Z = z;
  out_W = w;
  out_Q = q;
  out_Fog = in_FOGEXT;

  out_Color = clamp(vertexColor(flags) / 255.0, 0.0, 1.0);
}
