/*
 * Ties each known device extension to the places in VexaDeviceFeatures and VexaDeviceProperties
 * that hold its data, so code can handle extensions by looping over rows instead of naming them
 * one by one. The constexpr table is the fixed part and is built through two row helpers, one for
 * extensions with a features structure and one for those with a mere flag. VexaDeviceExtensions is
 * the per-device part, an array with the same row order that records versions. A row number
 * therefore indexes both, and deviceExtensionRow turns a name into that number while compiling.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vulkan/vulkan.h>

#include "backend/device/device_features.h"
#include "backend/device/device_properties.h"

namespace vexa {

// Marks a row without a properties structure. An offset of 0 could not do this, because it is the
// valid offset of a structure's first member, while no member can lie at SIZE_MAX. Test for it
// with hasProperties() before adding propertyOffset to a base address.
inline constexpr size_t NoProperties = SIZE_MAX;

// The device extensions the backend knows, each with the member of
// VexaDeviceFeatures that stands for it (its features structure, or a flag
// for an extension without one) and its properties structure in
// VexaDeviceProperties, if it has one. A device enables an extension when at
// least one of its features is enabled.
struct VexaDeviceExtensionInfo {
  // Full extension name as the driver spells it, null-terminated. It has to be unique in the
  // table, since a lookup by name stops at the first match and would never reach a second row. The
  // VexaDeviceExtensions constructor copies at most 255 characters of it, which leaves the last
  // byte of the 256-byte name field as the terminator.
  const char* name;
  // Offset in VexaDeviceFeatures of the features structure or the flag.
  size_t featureOffset;
  // Size and type of the features structure; 0 for a flag.
  size_t featureSize;
  // The value 0 can stand for "no structure" because in Vulkan it is
  // VK_STRUCTURE_TYPE_APPLICATION_INFO, which no features structure carries. For a real structure
  // it must be the sType of the very member that featureOffset points at, as nothing here checks
  // that the two belong together.
  VkStructureType featureType;
  // Offset in VexaDeviceProperties of the properties structure, or NoProperties.
  size_t propertyOffset;
  // Has a meaning only when propertyOffset is a real offset; otherwise the row helpers leave it 0
  // by default. It is independent of featureType: VK_EXT_sample_locations has a properties type
  // but no features type, and VK_KHR_maintenance8 has it the other way round.
  VkStructureType propertyType;

  // Decides how featureOffset may be used. When true, a Vulkan structure with sType and pNext
  // starts there; when false, there is just a flag, and writing a structure header at that address
  // would run over the members beside it. VK_KHR_maintenance5 gives true, VK_KHR_swapchain gives
  // false.
  constexpr bool hasFeatureStructure() const { return featureType != VkStructureType(0); }
  // Goes by the offset and not by propertyType, so a row that sets one without the other is judged
  // by its offset alone. VK_INTEL_device_info gives true although its feature is a flag, which is
  // why this has to be asked separately from hasFeatureStructure().
  constexpr bool hasProperties() const { return propertyOffset != NoProperties; }
};

// Builds the row of an extension that has its own features structure. The offset, size and type
// must all describe the same member, and the compiler cannot tell when they don't: offset and size
// are both size_t, so even swapping them compiles. The last two arguments belong together and are
// left out together when the extension has no properties structure, as for
// VK_EXT_depth_clip_enable. Their offset counts from VexaDeviceProperties, whereas the first one
// counts from VexaDeviceFeatures.
constexpr VexaDeviceExtensionInfo structureRow(const char* name, size_t features, size_t featureSize,
                                               VkStructureType featureType, size_t properties = NoProperties,
                                               VkStructureType propertyType = VkStructureType(0)) {
  // Fills the fields by position, so the order here has to follow the declaration order in
  // VexaDeviceExtensionInfo. Changing the order of the size_t fields there without changing it
  // here would still compile and give wrong offsets.
  return {name, features, featureSize, featureType, properties, propertyType};
}

// Builds the row of an extension whose support is told by a flag alone. Note that the third
// argument is the properties offset, where structureRow takes a size; a sizeof passed here by
// habit would compile and be taken for an offset. For VK_EXT_conservative_rasterization the result
// holds the flag's offset, size 0, type 0, then the offset and type of its properties structure.
// For VK_EXT_hdr_metadata the last two become NoProperties and 0.
constexpr VexaDeviceExtensionInfo flagRow(const char* name, size_t flag, size_t properties = NoProperties,
                                          VkStructureType propertyType = VkStructureType(0)) {
  // The zero type is what makes hasFeatureStructure() return false for this row; the zero size
  // goes with it, as there is no structure to measure.
  return {name, flag, 0, VkStructureType(0), properties, propertyType};
}

// The two swapchain-maintenance rows carry separate copies of one features
// structure type; the extension query never leaves both present.
inline constexpr std::array<VexaDeviceExtensionInfo, 62> VexaDeviceExtensionTable = {{
    structureRow("VK_EXT_attachment_feedback_loop_layout",
                 offsetof(VexaDeviceFeatures, extAttachmentFeedbackLoopLayout),
                 sizeof(VexaDeviceFeatures::extAttachmentFeedbackLoopLayout),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ATTACHMENT_FEEDBACK_LOOP_LAYOUT_FEATURES_EXT),
    structureRow("VK_EXT_border_color_swizzle", offsetof(VexaDeviceFeatures, extBorderColorSwizzle),
                 sizeof(VexaDeviceFeatures::extBorderColorSwizzle),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BORDER_COLOR_SWIZZLE_FEATURES_EXT),
    flagRow("VK_EXT_conservative_rasterization", offsetof(VexaDeviceFeatures, extConservativeRasterization),
            offsetof(VexaDeviceProperties, extConservativeRasterization),
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONSERVATIVE_RASTERIZATION_PROPERTIES_EXT),
    structureRow("VK_EXT_custom_border_color", offsetof(VexaDeviceFeatures, extCustomBorderColor),
                 sizeof(VexaDeviceFeatures::extCustomBorderColor),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT,
                 offsetof(VexaDeviceProperties, extCustomBorderColor),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_PROPERTIES_EXT),
    structureRow("VK_EXT_depth_clip_enable", offsetof(VexaDeviceFeatures, extDepthClipEnable),
                 sizeof(VexaDeviceFeatures::extDepthClipEnable),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_CLIP_ENABLE_FEATURES_EXT),
    structureRow("VK_EXT_depth_bias_control", offsetof(VexaDeviceFeatures, extDepthBiasControl),
                 sizeof(VexaDeviceFeatures::extDepthBiasControl),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_BIAS_CONTROL_FEATURES_EXT),
    structureRow("VK_EXT_descriptor_buffer", offsetof(VexaDeviceFeatures, extDescriptorBuffer),
                 sizeof(VexaDeviceFeatures::extDescriptorBuffer),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_FEATURES_EXT,
                 offsetof(VexaDeviceProperties, extDescriptorBuffer),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_BUFFER_PROPERTIES_EXT),
    structureRow("VK_EXT_descriptor_heap", offsetof(VexaDeviceFeatures, extDescriptorHeap),
                 sizeof(VexaDeviceFeatures::extDescriptorHeap),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_HEAP_FEATURES_EXT,
                 offsetof(VexaDeviceProperties, extDescriptorHeap),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_HEAP_PROPERTIES_EXT),
    structureRow("VK_EXT_dynamic_rendering_unused_attachments",
                 offsetof(VexaDeviceFeatures, extDynamicRenderingUnusedAttachments),
                 sizeof(VexaDeviceFeatures::extDynamicRenderingUnusedAttachments),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_UNUSED_ATTACHMENTS_FEATURES_EXT),
    structureRow("VK_EXT_extended_dynamic_state3", offsetof(VexaDeviceFeatures, extExtendedDynamicState3),
                 sizeof(VexaDeviceFeatures::extExtendedDynamicState3),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT,
                 offsetof(VexaDeviceProperties, extExtendedDynamicState3),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_PROPERTIES_EXT),
    structureRow("VK_EXT_fragment_shader_interlock", offsetof(VexaDeviceFeatures, extFragmentShaderInterlock),
                 sizeof(VexaDeviceFeatures::extFragmentShaderInterlock),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_INTERLOCK_FEATURES_EXT),
    flagRow("VK_EXT_full_screen_exclusive", offsetof(VexaDeviceFeatures, extFullScreenExclusive)),
    structureRow("VK_EXT_graphics_pipeline_library", offsetof(VexaDeviceFeatures, extGraphicsPipelineLibrary),
                 sizeof(VexaDeviceFeatures::extGraphicsPipelineLibrary),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_FEATURES_EXT,
                 offsetof(VexaDeviceProperties, extGraphicsPipelineLibrary),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GRAPHICS_PIPELINE_LIBRARY_PROPERTIES_EXT),
    flagRow("VK_EXT_hdr_metadata", offsetof(VexaDeviceFeatures, extHdrMetadata)),
    structureRow("VK_EXT_line_rasterization", offsetof(VexaDeviceFeatures, extLineRasterization),
                 sizeof(VexaDeviceFeatures::extLineRasterization),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES,
                 offsetof(VexaDeviceProperties, extLineRasterization),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_PROPERTIES),
    flagRow("VK_EXT_memory_budget", offsetof(VexaDeviceFeatures, extMemoryBudget)),
    structureRow("VK_EXT_memory_priority", offsetof(VexaDeviceFeatures, extMemoryPriority),
                 sizeof(VexaDeviceFeatures::extMemoryPriority),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PRIORITY_FEATURES_EXT),
    structureRow("VK_EXT_multi_draw", offsetof(VexaDeviceFeatures, extMultiDraw),
                 sizeof(VexaDeviceFeatures::extMultiDraw), VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_FEATURES_EXT,
                 offsetof(VexaDeviceProperties, extMultiDraw),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTI_DRAW_PROPERTIES_EXT),
    structureRow("VK_EXT_non_seamless_cube_map", offsetof(VexaDeviceFeatures, extNonSeamlessCubeMap),
                 sizeof(VexaDeviceFeatures::extNonSeamlessCubeMap),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_NON_SEAMLESS_CUBE_MAP_FEATURES_EXT),
    structureRow("VK_EXT_pageable_device_local_memory", offsetof(VexaDeviceFeatures, extPageableDeviceLocalMemory),
                 sizeof(VexaDeviceFeatures::extPageableDeviceLocalMemory),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT),
    structureRow("VK_EXT_present_timing", offsetof(VexaDeviceFeatures, extPresentTiming),
                 sizeof(VexaDeviceFeatures::extPresentTiming),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_TIMING_FEATURES_EXT),
    structureRow("VK_EXT_robustness2", offsetof(VexaDeviceFeatures, extRobustness2),
                 sizeof(VexaDeviceFeatures::extRobustness2),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_KHR,
                 offsetof(VexaDeviceProperties, extRobustness2),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_PROPERTIES_KHR),
    flagRow("VK_EXT_sample_locations", offsetof(VexaDeviceFeatures, extSampleLocations),
            offsetof(VexaDeviceProperties, extSampleLocations),
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT),
    structureRow("VK_EXT_shader_module_identifier", offsetof(VexaDeviceFeatures, extShaderModuleIdentifier),
                 sizeof(VexaDeviceFeatures::extShaderModuleIdentifier),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_MODULE_IDENTIFIER_FEATURES_EXT),
    flagRow("VK_EXT_shader_stencil_export", offsetof(VexaDeviceFeatures, extShaderStencilExport)),
    structureRow("VK_EXT_swapchain_maintenance1", offsetof(VexaDeviceFeatures, extSwapchainMaintenance1),
                 sizeof(VexaDeviceFeatures::extSwapchainMaintenance1),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_KHR),
    structureRow("VK_EXT_transform_feedback", offsetof(VexaDeviceFeatures, extTransformFeedback),
                 sizeof(VexaDeviceFeatures::extTransformFeedback),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_FEATURES_EXT,
                 offsetof(VexaDeviceProperties, extTransformFeedback),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TRANSFORM_FEEDBACK_PROPERTIES_EXT),
    structureRow("VK_EXT_vertex_attribute_divisor", offsetof(VexaDeviceFeatures, extVertexAttributeDivisor),
                 sizeof(VexaDeviceFeatures::extVertexAttributeDivisor),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_FEATURES,
                 offsetof(VexaDeviceProperties, extVertexAttributeDivisor),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VERTEX_ATTRIBUTE_DIVISOR_PROPERTIES_EXT),
    flagRow("VK_KHR_calibrated_timestamps", offsetof(VexaDeviceFeatures, khrCalibratedTimestamps)),
    structureRow("VK_KHR_device_fault", offsetof(VexaDeviceFeatures, khrDeviceFault),
                 sizeof(VexaDeviceFeatures::khrDeviceFault), VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_KHR,
                 offsetof(VexaDeviceProperties, khrDeviceFault),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_PROPERTIES_KHR),
    structureRow("VK_KHR_dynamic_rendering_local_read", offsetof(VexaDeviceFeatures, khrDynamicRenderingLocalRead),
                 sizeof(VexaDeviceFeatures::khrDynamicRenderingLocalRead),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_LOCAL_READ_FEATURES),
    flagRow("VK_KHR_external_memory_win32", offsetof(VexaDeviceFeatures, khrExternalMemoryWin32)),
    flagRow("VK_KHR_external_semaphore_win32", offsetof(VexaDeviceFeatures, khrExternalSemaphoreWin32)),
    flagRow("VK_KHR_incremental_present", offsetof(VexaDeviceFeatures, khrIncrementalPresent)),
    flagRow("VK_KHR_load_store_op_none", offsetof(VexaDeviceFeatures, khrLoadStoreOpNone)),
    structureRow("VK_KHR_maintenance5", offsetof(VexaDeviceFeatures, khrMaintenance5),
                 sizeof(VexaDeviceFeatures::khrMaintenance5),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_FEATURES,
                 offsetof(VexaDeviceProperties, khrMaintenance5),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_5_PROPERTIES),
    structureRow("VK_KHR_maintenance6", offsetof(VexaDeviceFeatures, khrMaintenance6),
                 sizeof(VexaDeviceFeatures::khrMaintenance6),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_FEATURES,
                 offsetof(VexaDeviceProperties, khrMaintenance6),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_6_PROPERTIES),
    structureRow("VK_KHR_maintenance7", offsetof(VexaDeviceFeatures, khrMaintenance7),
                 sizeof(VexaDeviceFeatures::khrMaintenance7),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_7_FEATURES_KHR,
                 offsetof(VexaDeviceProperties, khrMaintenance7),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_7_PROPERTIES_KHR),
    structureRow("VK_KHR_maintenance8", offsetof(VexaDeviceFeatures, khrMaintenance8),
                 sizeof(VexaDeviceFeatures::khrMaintenance8),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_8_FEATURES_KHR),
    structureRow("VK_KHR_maintenance9", offsetof(VexaDeviceFeatures, khrMaintenance9),
                 sizeof(VexaDeviceFeatures::khrMaintenance9),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_9_FEATURES_KHR,
                 offsetof(VexaDeviceProperties, khrMaintenance9),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_9_PROPERTIES_KHR),
    structureRow("VK_KHR_maintenance10", offsetof(VexaDeviceFeatures, khrMaintenance10),
                 sizeof(VexaDeviceFeatures::khrMaintenance10),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_10_FEATURES_KHR,
                 offsetof(VexaDeviceProperties, khrMaintenance10),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_10_PROPERTIES_KHR),
    structureRow("VK_KHR_maintenance11", offsetof(VexaDeviceFeatures, khrMaintenance11),
                 sizeof(VexaDeviceFeatures::khrMaintenance11),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_11_FEATURES_KHR),
    flagRow("VK_KHR_pipeline_library", offsetof(VexaDeviceFeatures, khrPipelineLibrary)),
    structureRow("VK_KHR_present_id", offsetof(VexaDeviceFeatures, khrPresentId),
                 sizeof(VexaDeviceFeatures::khrPresentId), VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR),
    structureRow("VK_KHR_present_id2", offsetof(VexaDeviceFeatures, khrPresentId2),
                 sizeof(VexaDeviceFeatures::khrPresentId2),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_2_FEATURES_KHR),
    structureRow("VK_KHR_present_wait", offsetof(VexaDeviceFeatures, khrPresentWait),
                 sizeof(VexaDeviceFeatures::khrPresentWait),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR),
    structureRow("VK_KHR_present_wait2", offsetof(VexaDeviceFeatures, khrPresentWait2),
                 sizeof(VexaDeviceFeatures::khrPresentWait2),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_2_FEATURES_KHR),
    structureRow("VK_KHR_shader_float_controls2", offsetof(VexaDeviceFeatures, khrShaderFloatControls2),
                 sizeof(VexaDeviceFeatures::khrShaderFloatControls2),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT_CONTROLS_2_FEATURES),
    structureRow("VK_KHR_shader_subgroup_uniform_control_flow",
                 offsetof(VexaDeviceFeatures, khrShaderSubgroupUniformControlFlow),
                 sizeof(VexaDeviceFeatures::khrShaderSubgroupUniformControlFlow),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_SUBGROUP_UNIFORM_CONTROL_FLOW_FEATURES_KHR),
    structureRow("VK_KHR_shader_untyped_pointers", offsetof(VexaDeviceFeatures, khrShaderUntypedPointers),
                 sizeof(VexaDeviceFeatures::khrShaderUntypedPointers),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_UNTYPED_POINTERS_FEATURES_KHR),
    flagRow("VK_KHR_swapchain", offsetof(VexaDeviceFeatures, khrSwapchain)),
    structureRow("VK_KHR_swapchain_maintenance1", offsetof(VexaDeviceFeatures, khrSwapchainMaintenance1),
                 sizeof(VexaDeviceFeatures::khrSwapchainMaintenance1),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SWAPCHAIN_MAINTENANCE_1_FEATURES_KHR),
    flagRow("VK_KHR_swapchain_mutable_format", offsetof(VexaDeviceFeatures, khrSwapchainMutableFormat)),
    structureRow("VK_KHR_unified_image_layouts", offsetof(VexaDeviceFeatures, khrUnifiedImageLayouts),
                 sizeof(VexaDeviceFeatures::khrUnifiedImageLayouts),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_UNIFIED_IMAGE_LAYOUTS_FEATURES_KHR),
    flagRow("VK_KHR_win32_keyed_mutex", offsetof(VexaDeviceFeatures, khrWin32KeyedMutex)),
    flagRow("VK_AMD_buffer_marker", offsetof(VexaDeviceFeatures, amdBufferMarker)),
    flagRow("VK_NV_device_diagnostic_checkpoints", offsetof(VexaDeviceFeatures, nvDeviceDiagnosticCheckpoints)),
    flagRow("VK_NV_low_latency2", offsetof(VexaDeviceFeatures, nvLowLatency2)),
    structureRow("VK_NV_raw_access_chains", offsetof(VexaDeviceFeatures, nvRawAccessChains),
                 sizeof(VexaDeviceFeatures::nvRawAccessChains),
                 VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAW_ACCESS_CHAINS_FEATURES_NV),
    flagRow("VK_NVX_binary_import", offsetof(VexaDeviceFeatures, nvxBinaryImport)),
    flagRow("VK_NVX_image_view_handle", offsetof(VexaDeviceFeatures, nvxImageViewHandle)),
    flagRow("VK_INTEL_device_info", offsetof(VexaDeviceFeatures, intelDeviceInfo),
            offsetof(VexaDeviceProperties, intelDeviceInfo), VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INFO_PROPERTIES_INTEL),
}};

// Taken from the table, so loops and the per-device arrays follow its size, now 62. The size
// written in the table's own type has to be raised with each added row: one row too many does not
// compile, but a size larger than the number of rows leaves value-initialised rows at the end,
// whose null name would be read by the name lookup and by the VexaDeviceExtensions constructor.
inline constexpr uint32_t VexaDeviceExtensionCount = uint32_t(VexaDeviceExtensionTable.size());

// The table row of an extension; a name missing from the table does not compile.
consteval uint32_t deviceExtensionRow(std::string_view name) {
  // A plain search in table order, which costs nothing at run time because the function is
  // evaluated by the compiler. "VK_EXT_attachment_feedback_loop_layout" yields 0 and
  // "VK_INTEL_device_info" yields 61. Inserting a row shifts the numbers after it, so get a row
  // through this function and don't write its number by hand.
  for (uint32_t row = 0; row < VexaDeviceExtensionCount; row++) {
    // With a string_view on the left this compares characters; two const char pointers would
    // compare addresses. The lengths must match too, so "VK_KHR_present_id" finds row 43 and is
    // not confused with "VK_KHR_present_id2" in row 44.
    if (name == VexaDeviceExtensionTable[row].name)
      return row;
  }
  // Reached only when no row matched. A throw cannot be part of a constant expression, so the call
  // is rejected while compiling and no exception exists at run time. A misspelt name thus shows up
  // in the build and not as an extension that seems to be absent.
  throw "extension is not in the device extension table";
}

// One VkExtensionProperties per table row, name preset. A specVersion of 0
// means "not present" (or "not enabled"); a present extension never has 0.
struct VexaDeviceExtensions {
  // Sets every version to 0 and every name from the table, so a new object means "nothing present"
  // and filling it takes no more than storing the versions of the extensions found. Without it the
  // array's members would start with indeterminate values, and present() would read them.
  VexaDeviceExtensions();

  // The index is not checked, so it must be below VexaDeviceExtensionCount, as a result of
  // deviceExtensionRow or a loop over the table is. Writing a specVersion through the reference
  // changes what present() reports for that row.
  VkExtensionProperties& operator[](uint32_t row) { return entries[row]; }
  // Read access for a const table, with the same rule for the index. The reference points into
  // this object, so it stays valid just as long as the object does, and a copy of the table has
  // entries at other addresses.
  const VkExtensionProperties& operator[](uint32_t row) const { return entries[row]; }
  // Looks at the version because the name says nothing: it is filled in for absent extensions as
  // well. A specVersion of 1 gives true and 0 gives false, so storing 0 is enough to take an
  // extension out again.
  bool present(uint32_t row) const { return entries[row].specVersion != 0; }

  // Entry i belongs to row i of VexaDeviceExtensionTable, so entries must not be sorted or
  // compacted. They are stored inside the object: 62 entries of 260 bytes each, a 256-byte name
  // and a 4-byte version, make 16120 bytes, which is worth knowing before placing several tables
  // on the stack or passing one by value.
  std::array<VkExtensionProperties, VexaDeviceExtensionCount> entries;
};

}  // namespace vexa
