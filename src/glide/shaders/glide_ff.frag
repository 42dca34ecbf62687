#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_demote_to_helper_invocation : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_scalar_block_layout : require

// "FF FS": the Voodoo pixel pipeline. Three texture units with their
// combine units, the colour and alpha combine units with chroma key, alpha
// test, fog, Z or W depth and gamma.

#include "glide_ff_interface.glsl"

layout(push_constant) uniform RenderStates {
  layout(offset = 0) GlideSharedPushData global;
  layout(offset = 32) GlideFfpsPushData ffps;
  // Two 16-bit sampler-heap indices a word, TMU i in half i & 1 of word i / 2.
  layout(offset = 72) uint packedSamplerIndices[2];
} rs;

// The fog table's 64 bytes are read as 16 words: the same bytes, without
// 8-bit access to uniform buffers.
layout(set = 2, binding = 2, std430) uniform SharedData {
  uint fogTable[16];
  float fogIndexToW[64];
  uint combinerTMU[3];
  float depth[2];
  float gammaCorrection[3];
  int depthBiasLevel;
} sharedData;

layout(set = 1, binding = 0) uniform texture2D t2d[3];
layout(set = 0, binding = 0) uniform sampler sampler_heap[];

layout(location = 0) in vec3 in_STQ0;
layout(location = 1) in vec3 in_STQ1;
layout(location = 2) in vec3 in_STQ2;
layout(location = 3) in vec4 in_Color;
layout(location = 4) in float in_Z;
layout(location = 5) in float in_W;
layout(location = 6) in float in_Q;
layout(location = 7) in float in_Fog;

layout(location = 0) out vec4 out_Color;

// Packed colours by colour format: ARGB, ABGR, RGBA, BGRA, bytes from the
// most significant down.
vec4 unpackColor(uint packed) {
  const vec4 b = vec4((packed >> 24) & 0xFFu, (packed >> 16) & 0xFFu, (packed >> 8) & 0xFFu, packed & 0xFFu) / 255.0;
  switch ((rs.global.flags >> 11) & 3u) {
    case 0u: return b.yzwx;
    case 1u: return b.wzyx;
    case 2u: return b;
    default: return b.zyxw;
  }
}

vec3 colorFunction(uint fn, vec3 f, vec3 local, vec3 other, float localAlpha) {
  switch (fn) {
    case 1u: return local;
    case 2u: return vec3(localAlpha);
    case 3u: return f * other;
    case 4u: return f * other + local;
    case 5u: return f * other + localAlpha;
    case 6u: return f * (other - local);
    case 7u: return f * (other - local) + local;
    case 8u: return f * (other - local) + localAlpha;
    case 9u: return f * -local + local;
    case 10u: return f * -local + localAlpha;
    default: return vec3(0.0);
  }
}

float alphaFunction(uint fn, float f, float local, float other) {
  return colorFunction(fn, vec3(f), vec3(local), vec3(other), local).x;
}

vec3 colorFactor(uint code, vec3 localColor, float otherAlpha, float localAlpha, vec4 texture) {
  switch (code) {
    case 1u: return localColor;
    case 2u: return vec3(otherAlpha);
    case 3u: return vec3(localAlpha);
    case 4u: return vec3(texture.a);
    case 5u: return texture.rgb;
    case 8u: return vec3(1.0);
    case 9u: return 1.0 - localColor;
    case 10u: return vec3(1.0 - otherAlpha);
    case 11u: return vec3(1.0 - localAlpha);
    case 12u: return vec3(1.0 - texture.a);
    default: return vec3(0.0);
  }
}

float alphaFactor(uint code, float localAlpha, float otherAlpha, float textureAlpha) {
  switch (code) {
    case 1u:
    case 3u: return localAlpha;
    case 2u: return otherAlpha;
    case 4u: return textureAlpha;
    case 8u: return 1.0;
    case 9u:
    case 11u: return 1.0 - localAlpha;
    case 10u: return 1.0 - otherAlpha;
    case 12u: return 1.0 - textureAlpha;
    default: return 0.0;
  }
}

// One combine unit: function (bits 0-3 alpha, 4-7 colour), factor (8-11,
// 12-15), invert flags at the given bits.
vec4 combine(uint word, uint alphaInvertBit, uint colorInvertBit, vec4 local, vec4 other, vec4 texture) {
  const float fa = alphaFactor((word >> 8) & 0xFu, local.a, other.a, texture.a);
  float alpha = alphaFunction(word & 0xFu, fa, local.a, other.a);
  if ((word & (1u << alphaInvertBit)) != 0u)
    alpha = 1.0 - alpha;
  const vec3 fc = colorFactor((word >> 12) & 0xFu, local.rgb, other.a, local.a, texture);
  vec3 color = colorFunction((word >> 4) & 0xFu, fc, local.rgb, other.rgb, local.a);
  if ((word & (1u << colorInvertBit)) != 0u)
    color = 1.0 - color;
  return vec4(color, alpha);
}

vec4 sampleTMU(int tmu, vec3 stq) {
  const uint index = (rs.packedSamplerIndices[tmu >> 1] >> (16 * (tmu & 1))) & 0xFFFFu;
  const float aspect = exp2(float(bitfieldExtract(int(rs.ffps.aspectRatioLog2), 8 * tmu, 8)));
  const vec2 size = 256.0 * vec2(min(1.0, aspect), min(1.0, 1.0 / aspect));
  return texture(sampler2D(t2d[tmu], sampler_heap[index]), stq.xy / stq.z / size);
}

uint fogByte(uint i) { return (sharedData.fogTable[i >> 2] >> (8u * (i & 3u))) & 0xFFu; }

float tableFogFactor(bool glide3x) {
  const float w = 1.0 / in_W;
  uint i = 62u;
  if (glide3x && (specConsts.fogMode & 7u) == 1u) {
    i = min(uint(in_Fog), 62u);
  } else {
    for (uint j = 0u; j < 63u; j++) {
      if (sharedData.fogIndexToW[j + 1u] >= w) {
        i = j;
        break;
      }
    }
  }
  const float w0 = sharedData.fogIndexToW[i];
  const float w1 = sharedData.fogIndexToW[i + 1u];
  const float t = w1 > w0 ? (w - w0) / (w1 - w0) : 0.0;
  return clamp(mix(float(fogByte(i)), float(fogByte(i + 1u)), t) / 255.0, 0.0, 1.0);
}

bool alphaTestPasses(float alpha) {
  const uint value = uint(round(clamp(alpha, 0.0, 1.0) * 255.0));
  const uint reference = (rs.ffps.alphaTest >> 7) & 0xFFu;
  switch (rs.ffps.alphaTest & 0x7Fu) {
    case 0u: return false;
    case 1u: return value < reference;
    case 2u: return value == reference;
    case 3u: return value <= reference;
    case 4u: return value > reference;
    case 5u: return value != reference;
    case 6u: return value >= reference;
    default: return true;
  }
}

void main() {
  const uint sharedFlags = rs.global.flags;
  const bool glide3x = (sharedFlags & kFlagGlide3x) != 0u;
  const uint ffpsFlags = rs.ffps.flags;
  const uint pixelFx = rs.ffps.combinerPixelFx;

  const vec4 iterated = (ffpsFlags & 8u) != 0u ? unpackColor(rs.ffps.delta0Color) : in_Color;

  // TMU 2 feeds TMU 1 feeds TMU 0; every board runs all three.
  vec4 texel = iterated;
  const vec3 stq[3] = vec3[3](in_STQ0, in_STQ1, in_STQ2);
  for (int tmu = 2; tmu >= 0; tmu--) {
    const vec4 sampled = sampleTMU(tmu, stq[tmu]);
    texel = combine(sharedData.combinerTMU[tmu], 16u, 17u, sampled, texel, sampled);
  }

  const vec4 constantColor = unpackColor(rs.ffps.constantColor);
  const uint alphaLocal = (pixelFx >> 16) & 3u;
  const uint colorLocal = (pixelFx >> 18) & 3u;
  const uint alphaOther = (pixelFx >> 20) & 3u;
  const uint colorOther = (pixelFx >> 22) & 3u;

  float localAlpha = alphaLocal == 0u ? iterated.a : alphaLocal == 1u ? constantColor.a : 0.0;
  float otherAlpha = alphaOther == 0u ? iterated.a : alphaOther == 1u ? texel.a : alphaOther == 2u ? constantColor.a : 0.0;

  vec3 localColor;
  if ((ffpsFlags & 1u) != 0u)
    localColor = texel.a >= 0.5 ? constantColor.rgb : iterated.rgb;
  else if (colorLocal == 0u)
    localColor = iterated.rgb;
  else if (colorLocal == 1u)
    localColor = constantColor.rgb;
  else if (colorLocal == 2u)
    localColor = vec3(clamp(floor(in_Z / 256.0) / 255.0, 0.0, 1.0));
  else
    localColor = vec3(0.0);
  vec3 otherColor = colorOther == 0u ? iterated.rgb : colorOther == 1u ? texel.rgb : colorOther == 2u ? constantColor.rgb : vec3(0.0);

  if (specConsts.chromaMode == 1u) {
    const vec4 low = unpackColor(rs.ffps.chromaKeyLow);
    const vec4 high = unpackColor(rs.ffps.chromaKeyHigh);
    const bool alphaKeyed = (ffpsFlags & 4u) != 0u && otherAlpha >= low.a && otherAlpha <= high.a;
    const bool colorKeyed = (ffpsFlags & 2u) != 0u && all(greaterThanEqual(otherColor, low.rgb)) &&
                            all(lessThanEqual(otherColor, high.rgb));
    if (alphaKeyed || colorKeyed)
      demote;
  }

  vec4 color = combine(pixelFx, 24u, 25u, vec4(localColor, localAlpha), vec4(otherColor, otherAlpha), texel);

  if (!alphaTestPasses(color.a))
    demote;

  const uint fogMode = specConsts.fogMode;
  if ((fogMode & 7u) != 0u) {
    const float near = sharedData.depth[0];
    const float far = sharedData.depth[1];
    const bool alphaFog = glide3x ? fogMode == 4u : (fogMode & 7u) == 1u;
    const bool tableFog = !alphaFog && (fogMode & 7u) != 3u;
    float factor;
    if (alphaFog)
      factor = iterated.a;
    else if (!tableFog)
      factor = clamp(in_Z / (near - far), 0.0, 1.0);
    else
      factor = tableFogFactor(glide3x);
    const vec3 fogColor = unpackColor(rs.ffps.fogColor).rgb;
    if (tableFog && (fogMode & 0x100u) != 0u)
      color.rgb = fogColor * factor;
    else if (tableFog && (fogMode & 0x200u) != 0u)
      color.rgb *= 1.0 - factor;
    else
      color.rgb = mix(color.rgb, fogColor, factor);
  }

  // The board adds the bias level, a signed count of depth-buffer steps, to
  // the fragment's depth before the test: 2.x passes a 16-bit level, 3.x
  // all 32 bits, and the depth range clamps the sum. The compare-to-bias
  // modes test the level's 16 bits themselves in place of that depth. The
  // depth written here replaces any rasteriser bias, so it carries both.
  const float near = sharedData.depth[0];
  const float far = sharedData.depth[1];
  const int level = sharedData.depthBiasLevel;
  const float bias = float(level);
  const float compared = float(level & 0xFFFF);
  switch ((pixelFx >> 26) & 7u) {
    case 1u: gl_FragDepth = clamp((in_Z + bias) / (near - far), 0.0, 1.0); break;
    case 2u: gl_FragDepth = clamp((1.0 / in_W - far + bias) / (near - far), 0.0, 1.0); break;
    case 3u: gl_FragDepth = clamp(compared / (near - far), 0.0, 1.0); break;
    case 4u: gl_FragDepth = clamp((compared - far) / (near - far), 0.0, 1.0); break;
    default: gl_FragDepth = gl_FragCoord.z; break;
  }

  const vec3 gamma =
      vec3(sharedData.gammaCorrection[0], sharedData.gammaCorrection[1], sharedData.gammaCorrection[2]);
  if ((sharedFlags & kFlagIgnoreGamma) == 0u && all(greaterThan(gamma, vec3(0.0))) && any(notEqual(gamma, vec3(1.0))))
    color.rgb = pow(max(color.rgb, vec3(0.0)), 1.0 / gamma);

  out_Color = color;
}
