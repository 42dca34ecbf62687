#version 460
#extension GL_GOOGLE_include_directive : require

// Single-sampled source drawn at another size: area-weighted filtering.
#define BLIT_SCALED 1
#include "swapchain_blit_body.glsl"
