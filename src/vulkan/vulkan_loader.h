#pragma once

#include <span>
#include <type_traits>
#include <utility>

#include <vulkan/vulkan.h>

#include "util/rc.h"

// The system never links against Vulkan: it opens the loader library at run
// time and reaches every Vulkan function through reference-counted tables of
// entry points, each resolved by name once when its table is built.

namespace vexa {

// An entry point looked up by name, handed to a table member of the
// function's own pointer type. A missing function stays null.
class VexaEntryPoint {
public:
  explicit VexaEntryPoint(PFN_vkVoidFunction function) noexcept : m_function(function) {}

  template <typename Fn>
    requires std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>
  operator Fn() const noexcept {
    return reinterpret_cast<Fn>(m_function);
  }

private:
  PFN_vkVoidFunction m_function;
};

// The loader libraries tried by loadVulkanLibrary, in order.
inline constexpr const char* VulkanLibraryNames[] = {"winevulkan.dll", "vulkan-1.dll"};

// Opens the first of the given libraries (from the system folder only, so a
// stray copy beside the game is never picked up) that exports
// vkGetInstanceProcAddr. Returns the module (a HMODULE) and the function, or
// both null after logging that none was found.
std::pair<void*, PFN_vkGetInstanceProcAddr> loadVulkanLibrary(std::span<const char* const> names);

inline std::pair<void*, PFN_vkGetInstanceProcAddr> loadVulkanLibrary() {
  return loadVulkanLibrary(VulkanLibraryNames);
}

// The loader part of the library table: the module this table opened (null
// when a host supplied vkGetInstanceProcAddr) and the resolver of everything
// else.
class VexaLibraryLoader : public RcObject {
public:
  // Opens the loader library with loadVulkanLibrary.
  VexaLibraryLoader();

  // Uses a resolver supplied by the host; nothing is loaded or freed.
  explicit VexaLibraryLoader(PFN_vkGetInstanceProcAddr getInstanceProcAddr) noexcept;

  ~VexaLibraryLoader();

  VexaLibraryLoader(const VexaLibraryLoader&) = delete;
  VexaLibraryLoader& operator=(const VexaLibraryLoader&) = delete;

  // vkGetInstanceProcAddr(null, name); null when there is no resolver.
  PFN_vkVoidFunction sym(const char* name) const noexcept { return getInstanceProcAddr(VK_NULL_HANDLE, name); }

  PFN_vkVoidFunction getInstanceProcAddr(VkInstance instance, const char* name) const noexcept {
    return m_getInstanceProcAddr ? m_getInstanceProcAddr(instance, name) : nullptr;
  }

  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr() const noexcept { return m_getInstanceProcAddr; }

  void* module() const noexcept { return m_module; }

protected:
  VexaEntryPoint entry(const char* name) const noexcept { return VexaEntryPoint(sym(name)); }

private:
  explicit VexaLibraryLoader(std::pair<void*, PFN_vkGetInstanceProcAddr> library) noexcept;

  void* m_module;
  PFN_vkGetInstanceProcAddr m_getInstanceProcAddr;
};

// The library table: the loader's global functions, which need no instance.
class VexaVulkanLibrary : public VexaLibraryLoader {
public:
  using VexaLibraryLoader::VexaLibraryLoader;

  // Each member resolves in its initialiser, so declaration order is the
  // order of the lookups.
  PFN_vkCreateInstance vkCreateInstance = entry("vkCreateInstance");
  PFN_vkEnumerateInstanceLayerProperties vkEnumerateInstanceLayerProperties =
      entry("vkEnumerateInstanceLayerProperties");
  PFN_vkEnumerateInstanceExtensionProperties vkEnumerateInstanceExtensionProperties =
      entry("vkEnumerateInstanceExtensionProperties");
};

}  // namespace vexa
