# Header-only packages (Vulkan, SPIR-V) come from the build root's Linux
# include folder. The Windows cross compilers must see just those folders and
# nothing else from it, so each package gets a folder of its own with links
# to them.
set(TESK_HEADER_SOURCE /usr/include CACHE PATH "Folder holding vulkan/, vk_video/ and spirv/")

function(tesk_header_package target)
  add_library(${target} INTERFACE)
  set(include ${CMAKE_BINARY_DIR}/${target})
  foreach(folder ${ARGN})
    if(NOT EXISTS ${TESK_HEADER_SOURCE}/${folder})
      message(FATAL_ERROR "Headers missing: ${TESK_HEADER_SOURCE}/${folder}")
    endif()
    if(CMAKE_CROSSCOMPILING)
      file(MAKE_DIRECTORY ${include})
      file(CREATE_LINK ${TESK_HEADER_SOURCE}/${folder} ${include}/${folder} SYMBOLIC)
    endif()
  endforeach()
  if(CMAKE_CROSSCOMPILING)
    target_include_directories(${target} SYSTEM INTERFACE ${include})
  endif()
endfunction()

tesk_header_package(tesk_vulkan_headers vulkan vk_video)
target_compile_definitions(tesk_vulkan_headers INTERFACE VK_NO_PROTOTYPES $<$<BOOL:${WIN32}>:VK_USE_PLATFORM_WIN32_KHR>)

tesk_header_package(tesk_spirv_headers spirv)
