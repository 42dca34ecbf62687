#version 460
#extension GL_GOOGLE_include_directive : require

// Multisampled source drawn at another size: resolved by sample positions.
#define BLIT_MULTISAMPLED 1
#define BLIT_SCALED 1
#include "swapchain_blit_body.glsl"
