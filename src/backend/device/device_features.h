#pragma once

#include <vulkan/vulkan.h>

namespace vexa {

struct VexaDeviceExtensions;

// One block of feature structures: the core and Vulkan 1.1 to 1.3 features,
// then one member per row of the device-extension table, in table order
// (only the unified-image-layouts structure comes before the
// swapchain-mutable-format flag). A member is the extension's features
// structure, or a VkBool32 flag for an extension without one. A capability
// record holds two blocks: supported and enabled features.
//
// Construction zeroes the block and sets every sType; pNext links are made
// only by chaining (buildFeatureChain). A copy relinks its chain to its own
// structures, so it stays valid after the block it came from is gone.
struct VexaDeviceFeatures {
  VexaDeviceFeatures();
  VexaDeviceFeatures(const VexaDeviceFeatures& other);
  VexaDeviceFeatures& operator=(const VexaDeviceFeatures& other);

  VkPhysicalDeviceFeatures2 core;
  VkPhysicalDeviceVulkan11Features vk11;
  VkPhysicalDeviceVulkan12Features vk12;
  VkPhysicalDeviceVulkan13Features vk13;

  VkPhysicalDeviceAttachmentFeedbackLoopLayoutFeaturesEXT extAttachmentFeedbackLoopLayout;
  VkPhysicalDeviceBorderColorSwizzleFeaturesEXT extBorderColorSwizzle;
  VkBool32 extConservativeRasterization;
  VkPhysicalDeviceCustomBorderColorFeaturesEXT extCustomBorderColor;
  VkPhysicalDeviceDepthClipEnableFeaturesEXT extDepthClipEnable;
  VkPhysicalDeviceDepthBiasControlFeaturesEXT extDepthBiasControl;
  VkPhysicalDeviceDescriptorBufferFeaturesEXT extDescriptorBuffer;
  VkPhysicalDeviceDescriptorHeapFeaturesEXT extDescriptorHeap;
  VkPhysicalDeviceDynamicRenderingUnusedAttachmentsFeaturesEXT extDynamicRenderingUnusedAttachments;
  VkPhysicalDeviceExtendedDynamicState3FeaturesEXT extExtendedDynamicState3;
  VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT extFragmentShaderInterlock;
  VkBool32 extFullScreenExclusive;
  VkPhysicalDeviceGraphicsPipelineLibraryFeaturesEXT extGraphicsPipelineLibrary;
  VkBool32 extHdrMetadata;
  VkPhysicalDeviceLineRasterizationFeatures extLineRasterization;
  VkBool32 extMemoryBudget;
  VkPhysicalDeviceMemoryPriorityFeaturesEXT extMemoryPriority;
  VkPhysicalDeviceMultiDrawFeaturesEXT extMultiDraw;
  VkPhysicalDeviceNonSeamlessCubeMapFeaturesEXT extNonSeamlessCubeMap;
  VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT extPageableDeviceLocalMemory;
  VkPhysicalDevicePresentTimingFeaturesEXT extPresentTiming;
  VkPhysicalDeviceRobustness2FeaturesKHR extRobustness2;
  VkBool32 extSampleLocations;
  VkPhysicalDeviceShaderModuleIdentifierFeaturesEXT extShaderModuleIdentifier;
  VkBool32 extShaderStencilExport;
  VkPhysicalDeviceSwapchainMaintenance1FeaturesKHR extSwapchainMaintenance1;
  VkPhysicalDeviceTransformFeedbackFeaturesEXT extTransformFeedback;
  VkPhysicalDeviceVertexAttributeDivisorFeatures extVertexAttributeDivisor;
  VkBool32 khrCalibratedTimestamps;
  VkPhysicalDeviceFaultFeaturesKHR khrDeviceFault;
  VkPhysicalDeviceDynamicRenderingLocalReadFeatures khrDynamicRenderingLocalRead;
  VkBool32 khrExternalMemoryWin32;
  VkBool32 khrExternalSemaphoreWin32;
  VkBool32 khrIncrementalPresent;
  VkBool32 khrLoadStoreOpNone;
  VkPhysicalDeviceMaintenance5Features khrMaintenance5;
  VkPhysicalDeviceMaintenance6Features khrMaintenance6;
  VkPhysicalDeviceMaintenance7FeaturesKHR khrMaintenance7;
  VkPhysicalDeviceMaintenance8FeaturesKHR khrMaintenance8;
  VkPhysicalDeviceMaintenance9FeaturesKHR khrMaintenance9;
  VkPhysicalDeviceMaintenance10FeaturesKHR khrMaintenance10;
  VkPhysicalDeviceMaintenance11FeaturesKHR khrMaintenance11;
  VkBool32 khrPipelineLibrary;
  VkPhysicalDevicePresentIdFeaturesKHR khrPresentId;
  VkPhysicalDevicePresentId2FeaturesKHR khrPresentId2;
  VkPhysicalDevicePresentWaitFeaturesKHR khrPresentWait;
  VkPhysicalDevicePresentWait2FeaturesKHR khrPresentWait2;
  VkPhysicalDeviceShaderFloatControls2Features khrShaderFloatControls2;
  VkPhysicalDeviceShaderSubgroupUniformControlFlowFeaturesKHR khrShaderSubgroupUniformControlFlow;
  VkPhysicalDeviceShaderUntypedPointersFeaturesKHR khrShaderUntypedPointers;
  VkBool32 khrSwapchain;
  VkPhysicalDeviceSwapchainMaintenance1FeaturesKHR khrSwapchainMaintenance1;
  VkPhysicalDeviceUnifiedImageLayoutsFeaturesKHR khrUnifiedImageLayouts;
  VkBool32 khrSwapchainMutableFormat;
  VkBool32 khrWin32KeyedMutex;
  VkBool32 amdBufferMarker;
  VkBool32 nvDeviceDiagnosticCheckpoints;
  VkBool32 nvLowLatency2;
  VkPhysicalDeviceRawAccessChainsFeaturesNV nvRawAccessChains;
  VkBool32 nvxBinaryImport;
  VkBool32 nvxImageViewHandle;
  VkBool32 intelDeviceInfo;
};

// Chains the block for a set of extensions: VkPhysicalDeviceFeatures2 leads
// to the Vulkan 1.3, 1.2 and 1.1 structures; then each present extension
// with a features structure is put in front, in table order, and each
// present extension with a flag gets its flag set.
void buildFeatureChain(VexaDeviceFeatures& features, const VexaDeviceExtensions& extensions);

// After the first `size` bytes of `source` were copied to `copy`: the copied
// structures' links point into the copy (see relinkStructures).
void relinkFeatureCopy(void* copy, const VexaDeviceFeatures& source, size_t size);

}  // namespace vexa
