/*
 * Finds a Vulkan loader library and ties its lifetime to the object that holds it. The other
 * constructors all end in the private pair constructor, which stores module and resolver together.
 * The destructor frees the library only when a module was stored, so a resolver supplied by the
 * host leaves nothing to free.
 */
#include "vulkan/vulkan_loader.h"

#include <windows.h>

#include <cstdint>
#include <ios>

#include "util/format.h"
#include "util/log.h"

namespace vexa {

std::pair<void*, PFN_vkGetInstanceProcAddr> loadVulkanLibrary(std::span<const char* const> names) {
  for (const char* name : names) {
    // The system folder only: the default search order starts in the game's
    // folder, where an old or foreign vulkan-1.dll must not be picked up.
    HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
      continue;

    auto getInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
        reinterpret_cast<void*>(GetProcAddress(module, "vkGetInstanceProcAddr")));
    if (getInstanceProcAddr) {
      Logger::info(str::format("Vulkan: Found vkGetInstanceProcAddr in ", name, " @ 0x", std::hex,
                               reinterpret_cast<uintptr_t>(getInstanceProcAddr)));
      return {module, getInstanceProcAddr};
    }
    // The caller receives only the module that is returned, so a library without the export must
    // be released here, or its reference would leak.
    FreeLibrary(module);
  }

  Logger::err("Vulkan: vkGetInstanceProcAddr not found");
  return {nullptr, nullptr};
}

VexaLibraryLoader::VexaLibraryLoader() : VexaLibraryLoader(loadVulkanLibrary()) {}

VexaLibraryLoader::VexaLibraryLoader(PFN_vkGetInstanceProcAddr getInstanceProcAddr) noexcept
    : VexaLibraryLoader(std::pair<void*, PFN_vkGetInstanceProcAddr>(nullptr, getInstanceProcAddr)) {}

VexaLibraryLoader::VexaLibraryLoader(std::pair<void*, PFN_vkGetInstanceProcAddr> library) noexcept
    : m_module(library.first), m_getInstanceProcAddr(library.second) {}

VexaLibraryLoader::~VexaLibraryLoader() {
  if (m_module)
    FreeLibrary(static_cast<HMODULE>(m_module));
}

}  // namespace vexa
