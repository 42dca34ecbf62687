# The SPIR-V enumerations come from the build root's Linux include folder.
# The Windows cross compilers must see spirv/ and nothing else from it, so
# they get a folder of their own that links to just that one.
set(TESK_SPIRV_INCLUDE_SOURCE /usr/include CACHE PATH "Folder holding spirv/")

if(NOT EXISTS ${TESK_SPIRV_INCLUDE_SOURCE}/spirv/unified1/spirv.hpp11)
  message(FATAL_ERROR "SPIR-V headers missing: ${TESK_SPIRV_INCLUDE_SOURCE}/spirv/unified1")
endif()

add_library(tesk_spirv_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(_tesk_spirv_include ${CMAKE_BINARY_DIR}/spirv-include)
  file(MAKE_DIRECTORY ${_tesk_spirv_include})
  file(CREATE_LINK ${TESK_SPIRV_INCLUDE_SOURCE}/spirv ${_tesk_spirv_include}/spirv SYMBOLIC)
  target_include_directories(tesk_spirv_headers SYSTEM INTERFACE ${_tesk_spirv_include})
endif()
