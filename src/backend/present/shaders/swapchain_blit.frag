#version 460
#extension GL_GOOGLE_include_directive : require

// Single-sampled source, rectangles of one size: a texel-exact copy.
#include "swapchain_blit_body.glsl"
