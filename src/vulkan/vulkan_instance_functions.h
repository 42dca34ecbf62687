/*
 * Gathers the entry points of one Vulkan instance into a reference-counted table of typed function
 * pointers. The base class keeps the library and the instance, and the derived class asks the
 * library for each name while its members are initialised. Unknown names become null pointers
 * without any error. The table keeps a reference to the library, so the code behind the pointers
 * stays reachable until an owned instance has been destroyed. Device tables get their own resolver
 * through this one and keep it alive in turn.
 */
#pragma once

#include "vulkan/vulkan_loader.h"

namespace vexa {

// The loader part of the instance table: the library it resolves through,
// the instance, and whether the table destroys that instance.
class VexaInstanceLoader : public RcObject {
public:
  // Takes an existing instance and looks nothing up yet. The library must not be null, because
  // sym() dereferences it as soon as the derived class initialises its first pointer.
  VexaInstanceLoader(const Rc<VexaVulkanLibrary>& library, bool owned, VkInstance instance) noexcept
      : m_library(library), m_instance(instance), m_owned(owned) {}

  // A copy of an owning table would destroy the instance a second time.
  VexaInstanceLoader(const VexaInstanceLoader&) = delete;
  VexaInstanceLoader& operator=(const VexaInstanceLoader&) = delete;

  // The library's vkGetInstanceProcAddr(instance, name).
  PFN_vkVoidFunction sym(const char* name) const noexcept { return m_library->getInstanceProcAddr(m_instance, name); }

  // A reference into this table; copy the Rc to keep the library for longer.
  const Rc<VexaVulkanLibrary>& library() const noexcept { return m_library; }
  // Carries no reference, so hold the table for as long as the handle is used.
  VkInstance instance() const noexcept { return m_instance; }
  // Tells the derived destructor whether to call vkDestroyInstance.
  bool owned() const noexcept { return m_owned; }

protected:
  // One call serves all PFN types below, so nothing checks that the string matches the type of the
  // member it initialises.
  VexaEntryPoint entry(const char* name) const noexcept { return VexaEntryPoint(sym(name)); }

private:
  // Released only after the derived destructor body, which still calls into the library.
  Rc<VexaVulkanLibrary> m_library;
  VkInstance m_instance;
  // Set once at construction. When false, the instance is left to whoever supplied it.
  bool m_owned;
};

// Instance-level entry points, resolved in declaration order. The
// command-buffer label functions of VK_EXT_debug_utils are instance-level
// entry points of that extension, so they live here.
class VexaInstanceFunctions : public VexaInstanceLoader {
public:
  // The size check in vulkan_functions.cpp expects 39 pointers after the base, which is 312 bytes
  // with 8-byte pointers; a new member has to be counted there.
  VexaInstanceFunctions(const Rc<VexaVulkanLibrary>& library, bool owned, VkInstance instance) noexcept
      : VexaInstanceLoader(library, owned, instance) {}

  // Destroys the instance when owned; the library reference goes after it.
  ~VexaInstanceFunctions();

  PFN_vkCreateDevice vkCreateDevice = entry("vkCreateDevice");
  // Called by the destructor, which skips the call when this is null.
  PFN_vkDestroyInstance vkDestroyInstance = entry("vkDestroyInstance");
  // Like vkEnumeratePhysicalDevices below, it is called twice: first with a null array for the
  // count, then to fill the array.
  PFN_vkEnumerateDeviceExtensionProperties vkEnumerateDeviceExtensionProperties =
      entry("vkEnumerateDeviceExtensionProperties");
  PFN_vkEnumeratePhysicalDevices vkEnumeratePhysicalDevices = entry("vkEnumeratePhysicalDevices");
  PFN_vkGetPhysicalDeviceExternalSemaphoreProperties vkGetPhysicalDeviceExternalSemaphoreProperties =
      entry("vkGetPhysicalDeviceExternalSemaphoreProperties");
  PFN_vkGetPhysicalDeviceFeatures vkGetPhysicalDeviceFeatures = entry("vkGetPhysicalDeviceFeatures");
  // The "2" queries accept chained structures, so features and properties of extensions can be
  // read in the same call.
  PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = entry("vkGetPhysicalDeviceFeatures2");
  PFN_vkGetPhysicalDeviceFormatProperties vkGetPhysicalDeviceFormatProperties =
      entry("vkGetPhysicalDeviceFormatProperties");
  PFN_vkGetPhysicalDeviceFormatProperties2 vkGetPhysicalDeviceFormatProperties2 =
      entry("vkGetPhysicalDeviceFormatProperties2");
  PFN_vkGetPhysicalDeviceProperties2 vkGetPhysicalDeviceProperties2 = entry("vkGetPhysicalDeviceProperties2");
  PFN_vkGetPhysicalDeviceImageFormatProperties vkGetPhysicalDeviceImageFormatProperties =
      entry("vkGetPhysicalDeviceImageFormatProperties");
  PFN_vkGetPhysicalDeviceImageFormatProperties2 vkGetPhysicalDeviceImageFormatProperties2 =
      entry("vkGetPhysicalDeviceImageFormatProperties2");
  PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties =
      entry("vkGetPhysicalDeviceMemoryProperties");
  PFN_vkGetPhysicalDeviceMemoryProperties2 vkGetPhysicalDeviceMemoryProperties2 =
      entry("vkGetPhysicalDeviceMemoryProperties2");
  PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = entry("vkGetPhysicalDeviceProperties");
  PFN_vkGetPhysicalDeviceQueueFamilyProperties vkGetPhysicalDeviceQueueFamilyProperties =
      entry("vkGetPhysicalDeviceQueueFamilyProperties");
  PFN_vkGetPhysicalDeviceQueueFamilyProperties2 vkGetPhysicalDeviceQueueFamilyProperties2 =
      entry("vkGetPhysicalDeviceQueueFamilyProperties2");
  PFN_vkGetPhysicalDeviceSparseImageFormatProperties vkGetPhysicalDeviceSparseImageFormatProperties =
      entry("vkGetPhysicalDeviceSparseImageFormatProperties");
  PFN_vkGetPhysicalDeviceSparseImageFormatProperties2 vkGetPhysicalDeviceSparseImageFormatProperties2 =
      entry("vkGetPhysicalDeviceSparseImageFormatProperties2");
  PFN_vkGetPhysicalDeviceCalibrateableTimeDomainsKHR vkGetPhysicalDeviceCalibrateableTimeDomainsKHR =
      entry("vkGetPhysicalDeviceCalibrateableTimeDomainsKHR");
  // Surface functions come from instance extensions and can be null when those are not enabled.
  PFN_vkGetPhysicalDeviceSurfaceCapabilities2KHR vkGetPhysicalDeviceSurfaceCapabilities2KHR =
      entry("vkGetPhysicalDeviceSurfaceCapabilities2KHR");
  PFN_vkGetPhysicalDeviceSurfaceFormats2KHR vkGetPhysicalDeviceSurfaceFormats2KHR =
      entry("vkGetPhysicalDeviceSurfaceFormats2KHR");
  PFN_vkCreateWin32SurfaceKHR vkCreateWin32SurfaceKHR = entry("vkCreateWin32SurfaceKHR");
  PFN_vkGetPhysicalDeviceWin32PresentationSupportKHR vkGetPhysicalDeviceWin32PresentationSupportKHR =
      entry("vkGetPhysicalDeviceWin32PresentationSupportKHR");
  // A surface has to be destroyed before the instance, and after the swap chains made on it.
  PFN_vkDestroySurfaceKHR vkDestroySurfaceKHR = entry("vkDestroySurfaceKHR");
  PFN_vkGetPhysicalDeviceSurfaceSupportKHR vkGetPhysicalDeviceSurfaceSupportKHR =
      entry("vkGetPhysicalDeviceSurfaceSupportKHR");
  PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR vkGetPhysicalDeviceSurfaceCapabilitiesKHR =
      entry("vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  PFN_vkGetPhysicalDeviceSurfaceFormatsKHR vkGetPhysicalDeviceSurfaceFormatsKHR =
      entry("vkGetPhysicalDeviceSurfaceFormatsKHR");
  PFN_vkGetPhysicalDeviceSurfacePresentModesKHR vkGetPhysicalDeviceSurfacePresentModesKHR =
      entry("vkGetPhysicalDeviceSurfacePresentModesKHR");
  PFN_vkCmdBeginDebugUtilsLabelEXT vkCmdBeginDebugUtilsLabelEXT = entry("vkCmdBeginDebugUtilsLabelEXT");
  // Closes the label most recently opened in the command buffer.
  PFN_vkCmdEndDebugUtilsLabelEXT vkCmdEndDebugUtilsLabelEXT = entry("vkCmdEndDebugUtilsLabelEXT");
  PFN_vkCmdInsertDebugUtilsLabelEXT vkCmdInsertDebugUtilsLabelEXT = entry("vkCmdInsertDebugUtilsLabelEXT");
  PFN_vkCreateDebugUtilsMessengerEXT vkCreateDebugUtilsMessengerEXT = entry("vkCreateDebugUtilsMessengerEXT");
  // An explicitly created messenger has to be destroyed before the instance is.
  PFN_vkDestroyDebugUtilsMessengerEXT vkDestroyDebugUtilsMessengerEXT = entry("vkDestroyDebugUtilsMessengerEXT");
  PFN_vkSubmitDebugUtilsMessageEXT vkSubmitDebugUtilsMessageEXT = entry("vkSubmitDebugUtilsMessageEXT");
  PFN_vkGetPhysicalDeviceDescriptorSizeEXT vkGetPhysicalDeviceDescriptorSizeEXT =
      entry("vkGetPhysicalDeviceDescriptorSizeEXT");
  PFN_vkGetPhysicalDeviceSurfacePresentModes2EXT vkGetPhysicalDeviceSurfacePresentModes2EXT =
      entry("vkGetPhysicalDeviceSurfacePresentModes2EXT");
  // Takes a device although it is resolved through the instance. Pointers obtained this way
  // dispatch on the handle they are given, so the table does not tie it to one device.
  PFN_vkReleaseSwapchainImagesEXT vkReleaseSwapchainImagesEXT = entry("vkReleaseSwapchainImagesEXT");
  PFN_vkGetPhysicalDeviceMultisamplePropertiesEXT vkGetPhysicalDeviceMultisamplePropertiesEXT =
      entry("vkGetPhysicalDeviceMultisamplePropertiesEXT");
};

}  // namespace vexa
