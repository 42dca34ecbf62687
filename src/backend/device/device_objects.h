#pragma once

#include "backend/builtin/meta_blit_objects.h"
#include "backend/builtin/meta_clear_objects.h"
#include "backend/builtin/meta_copy_objects.h"
#include "backend/builtin/meta_mip_generator.h"
#include "backend/builtin/meta_resolve_objects.h"
#include "backend/device/builtin_object_slot.h"
#include "backend/memory/descriptor_size_info.h"
#include "backend/memory/memory_allocator.h"
#include "backend/memory/sampler_pool.h"
#include "backend/memory/unbound_resources.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/submit/gpu_event_pool.h"
#include "backend/submit/gpu_query_pool.h"

namespace vexa {

class VexaDevice;

// The device-wide services, built in declaration order and destroyed in the
// reverse: the built-in objects that exist go first (resolve, copy, clear,
// mip generator, blit), the descriptor size table last.
struct alignas(64) VexaDeviceObjects {
  VexaDeviceObjects(VexaDevice* owner, const VexaMemoryDeviceInfo& memoryInfo, VexaSamplerDeviceInfo samplerInfo)
      : device(owner),
        descriptorSizes(owner),
        memoryAllocator(withDescriptorSizes(memoryInfo)),
        samplerPool(std::move(samplerInfo)),
        pipelineManager(owner),
        eventPool(owner),
        queryPool(owner),
        unboundResources(owner) {}

  VexaDeviceObjects(const VexaDeviceObjects&) = delete;
  VexaDeviceObjects& operator=(const VexaDeviceObjects&) = delete;

  VexaDevice* device;
  // Built first: the view maps of the allocator write descriptors with it.
  VexaDescriptorSizeInfo descriptorSizes;
  VexaMemoryAllocator memoryAllocator;
  VexaSamplerPool samplerPool;
  VexaPipelineManager pipelineManager;
  VexaGpuEventPool eventPool;
  VexaGpuQueryPool queryPool;
  VexaUnboundResources<VexaDevice> unboundResources;
  VexaBuiltInObjectSlot<VexaMetaBlitObjects> blitObjects;
  VexaBuiltInObjectSlot<VexaMetaMipGenerator> mipGenerator;
  VexaBuiltInObjectSlot<VexaMetaClearObjects> clearObjects;
  VexaBuiltInObjectSlot<VexaMetaCopyObjects> copyObjects;
  VexaBuiltInObjectSlot<VexaMetaResolveObjects> resolveObjects;

private:
  VexaMemoryDeviceInfo withDescriptorSizes(VexaMemoryDeviceInfo info) const {
    info.descriptorSizes = &descriptorSizes;
    return info;
  }
};

}  // namespace vexa
