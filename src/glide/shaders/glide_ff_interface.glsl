// What both fixed-function shaders share with the device: the push-data
// blocks, the specialisation block and the flag bits. Offsets and sizes
// match GlideSharedPushData and GlideFfpsPushData.

struct GlideViewport {
  ivec2 offset;
  uvec2 extent;
};

struct GlideSharedPushData {
  GlideViewport viewport;
  uint coordinateSpace;
  uint flags;
};

struct GlideFfpsPushData {
  uint flags;
  uint chromaKeyLow;
  uint chromaKeyHigh;
  uint alphaTest;
  uint constantColor;
  uint delta0Color;
  uint fogColor;
  uint stipplePattern;
  uint combinerPixelFx;
  // Signed byte i: TMU i.
  uint aspectRatioLog2;
};

// The backend turns this block into specialisation constants 0 and 1.
layout(set = 3, binding = 0) uniform SpecConsts {
  uint chromaMode;
  uint fogMode;
} specConsts;

const uint kFlagQ0 = 1u << 1;
const uint kFlagST0 = 1u << 2;
const uint kFlagRGB = 1u << 7;
const uint kFlagW = 1u << 8;
const uint kFlagQ = 1u << 9;
const uint kFlagZ = 1u << 10;
const uint kFlagIgnoreGamma = 1u << 13;
const uint kFlagA = 1u << 14;
const uint kFlagPARGB = 1u << 15;
const uint kFlagGlide3x = 1u << 31;

// Presence of ST (TMU i) and Q (TMU i) in the shared flags.
bool hasST(uint flags, int tmu) { return (flags & (kFlagST0 << (2 * tmu))) != 0u; }
bool hasQ(uint flags, int tmu) { return (flags & (kFlagQ0 << (2 * tmu))) != 0u; }
