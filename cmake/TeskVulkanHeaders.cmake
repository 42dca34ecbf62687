# The Vulkan API headers come from the build root's Linux include folder.
# The Windows cross compilers must see those two folders and nothing else
# from it, so they get a folder of their own that links to just them.
set(TESK_VULKAN_INCLUDE_SOURCE /usr/include CACHE PATH "Folder holding vulkan/ and vk_video/")

add_library(tesk_vulkan_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(_tesk_vk_include ${CMAKE_BINARY_DIR}/vulkan-include)
  file(MAKE_DIRECTORY ${_tesk_vk_include})
  foreach(_dir vulkan vk_video)
    if(NOT EXISTS ${TESK_VULKAN_INCLUDE_SOURCE}/${_dir})
      message(FATAL_ERROR "Vulkan headers missing: ${TESK_VULKAN_INCLUDE_SOURCE}/${_dir}")
    endif()
    file(CREATE_LINK ${TESK_VULKAN_INCLUDE_SOURCE}/${_dir} ${_tesk_vk_include}/${_dir} SYMBOLIC)
  endforeach()
  target_include_directories(tesk_vulkan_headers SYSTEM INTERFACE ${_tesk_vk_include})
endif()
target_compile_definitions(tesk_vulkan_headers INTERFACE VK_NO_PROTOTYPES $<$<BOOL:${WIN32}>:VK_USE_PLATFORM_WIN32_KHR>)
