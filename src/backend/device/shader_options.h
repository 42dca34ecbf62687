#pragma once

#include <cstdint>

#include "backend/device/device_features.h"
#include "backend/device/device_properties.h"
#include "backend/device/options.h"

namespace vexa {

// Bits of VexaShaderOptions::flags.
enum VexaShaderOptionFlag : uint32_t {
  // Typed storage reads of R32 formats need the format declared.
  VexaShaderStorageReadNeedsFormat = 0x0004,
  VexaShaderFloat16 = 0x0020,
  VexaShaderPushData8And16Bit = 0x0040,
  // NVIDIA drivers before 580.
  VexaShaderLegacyNvidia = 0x0080,
  // Two bits every driver but RADV gets; the shader code picks its paths by
  // them.
  VexaShaderNotRadvA = 0x0100,
  VexaShaderNotRadvB = 0x0400,
  // Sine and cosine are lowered to polynomials: Intel's older hardware
  // computes them with too little precision.
  VexaShaderLowerSinCos = 0x0200,
  // Every driver but RADV, NVK, Turnip, Honeykrisp, llvmpipe and Intel's Mesa
  // driver.
  VexaShaderNotMesa = 0x0800,
  VexaShaderAmdHardware = 0x2000,
};

// Bits of VexaShaderOptions::spirvFlags.
enum VexaShaderSpirvFlag : uint32_t {
  // Intel's Mesa driver before 25.0.3.
  VexaSpirvLegacyIntelMesa = 0x1,
  VexaSpirvRawAccessChains = 0x2,
  // 0x4 to 0x10000: the float-control properties, three bits (16, 32 and
  // 64 bits) per control, in this order.
  VexaSpirvSignedZeroInfNanPreserve = 0x4,
  VexaSpirvRoundingModeRte = 0x20,
  VexaSpirvRoundingModeRtz = 0x100,
  VexaSpirvDenormFlushToZero = 0x800,
  VexaSpirvDenormPreserve = 0x4000,
  VexaSpirvRoundingModeIndependence = 0x20000,
  VexaSpirvDenormIndependence = 0x40000,
  VexaSpirvFloatControls2 = 0x80000,
  VexaSpirvDescriptorIndexing = 0x100000,
  VexaSpirvDescriptorHeap = 0x200000,
};

// Bits of VexaShaderOptions::missingFeatures: the device lacks the dynamic
// or the non-uniform indexing of one descriptor type, so an IR shader that
// indexes an array of that type by a computed value, or by a non-uniform
// one, is refused instead of handed to the driver.
enum VexaShaderMissingFeature : uint32_t {
  VexaMissingUniformBufferArrayDynamicIndexing = 0x1,
  VexaMissingSampledImageArrayDynamicIndexing = 0x2,
  VexaMissingStorageBufferArrayDynamicIndexing = 0x4,
  VexaMissingStorageImageArrayDynamicIndexing = 0x8,
  VexaMissingInputAttachmentArrayDynamicIndexing = 0x10,
  VexaMissingUniformTexelBufferArrayDynamicIndexing = 0x20,
  VexaMissingStorageTexelBufferArrayDynamicIndexing = 0x40,
  VexaMissingUniformBufferArrayNonUniformIndexing = 0x80,
  VexaMissingSampledImageArrayNonUniformIndexing = 0x100,
  VexaMissingStorageBufferArrayNonUniformIndexing = 0x200,
  VexaMissingStorageImageArrayNonUniformIndexing = 0x400,
  VexaMissingInputAttachmentArrayNonUniformIndexing = 0x800,
  VexaMissingUniformTexelBufferArrayNonUniformIndexing = 0x1000,
  VexaMissingStorageTexelBufferArrayNonUniformIndexing = 0x2000,
};

// What the shader code and the built-in shader builder must know about the
// device, copied by them as one record.
struct VexaShaderOptions {
  uint32_t flags = 0;
  uint32_t spirvFlags = 0;
  uint32_t maxUniformBufferSize = 0;
  // All ones when the device sets no limit we need to respect.
  uint32_t maxUniformBufferCount = ~0u;
  uint32_t missingFeatures = 0;
  uint32_t minStorageBufferAlignment = 0;
};

static_assert(sizeof(VexaShaderOptions) == 24);

// The options for a device with these enabled features, properties and
// backend options. storageReadWithoutFormat tells whether R32_SFLOAT,
// R32_UINT and R32_SINT all support typed storage reads without a format.
VexaShaderOptions getShaderOptions(const VexaDeviceFeatures& features, const VexaDeviceProperties& properties,
                                   const VexaOptions& options, bool storageReadWithoutFormat);

}  // namespace vexa
