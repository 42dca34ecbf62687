#pragma once

#include <cstdint>

#include "backend/device/device_features.h"
#include "backend/device/device_properties.h"
#include "backend/device/options.h"

namespace vexa {

// Driver-specific choices, decided once when the device is created so that
// hot paths test a bit instead of a driver id and version.
enum VexaDeviceHint : uint32_t {
  // Depth-stencil image copies draw with shader stencil export: faster than
  // the transfer path on AMD's drivers and older RADV.
  VexaHintPreferDrawDepthStencilCopy = 0x01,
  // Older NVIDIA drivers clear the wrong image for a colour view whose
  // format differs from its image's; such clears become attachment clears.
  VexaHintPreferAttachmentClearsForViewFormats = 0x02,
  // NVIDIA resolves views of another format correctly only in a shader.
  VexaHintPreferShaderResolveForViewFormats = 0x04,
  // Tiling GPUs lose their on-chip storage with every split render pass:
  // passes are recorded into secondary command buffers instead.
  VexaHintPreferSecondaryRenderPasses = 0x08,
  // Drivers on which the compute mip generator is known to beat blits.
  VexaHintComputeMipGeneration = 0x10,
  // AMD hardware wants descriptor-heap pipeline layouts of its own shape.
  VexaHintAmdDescriptorHeapLayouts = 0x20,
  // Tiling GPUs share one memory pool: the allocator prefers cached memory
  // for mapped coherent requests.
  VexaHintTilerMemory = 0x40,
};

struct VexaDeviceHints {
  uint32_t bits = 0;

  bool has(VexaDeviceHint hint) const { return (bits & hint) != 0; }
};

// The hints for a device with these enabled features, properties (which
// carry the driver id and version) and options.
VexaDeviceHints getDeviceHints(const VexaDeviceFeatures& features, const VexaDeviceProperties& properties,
                               const VexaOptions& options);

// vexa.tilerMode: on, off, or by driver when automatic.
bool isTilerDevice(const VexaDeviceProperties& properties, const VexaOptions& options);

}  // namespace vexa
