#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include <vulkan/vulkan.h>

namespace vexa {

// Marker texts of traced commands, built only while hang diagnosis is on.
// "name (a, b, c)" with as many numbers as given; a null name is empty.
std::string formatHangMarker(const char* name, std::initializer_list<uint32_t> numbers);

// "Barrier (memory count, image count): 0xsrcStages:0xsrcAccess ->
// 0xdstStages:0xdstAccess", the masks ORed over the memory and image
// barriers. Buffer barriers are not looked at: the system records none.
std::string formatBarrierMarker(const VkDependencyInfo& info);

}  // namespace vexa
