#version 460
#extension GL_GOOGLE_include_directive : require

// Multisampled source, rectangles of one size: the average of all samples.
#define BLIT_MULTISAMPLED 1
#include "swapchain_blit_body.glsl"
