# SPIR-V test modules are kept as assembly text and assembled at build time
# with the build root's spirv-as; no binary is checked in.
#
#   tesk_add_spirv_fixtures(<target> <name>...)
# assembles fixtures/<name>.spvasm beside the calling list file and compiles
# into <target> a table that spirvFixture("<name>") reads (spirv_fixtures.h).
find_program(TESK_SPIRV_AS spirv-as REQUIRED)

function(tesk_add_spirv_fixtures target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/spirv_fixtures)
  file(MAKE_DIRECTORY ${out})
  set(includes)
  set(entries "")
  foreach(name ${ARGN})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/${name}.spvasm)
    add_custom_command(
      OUTPUT ${out}/${name}.inc
      COMMAND ${TESK_SPIRV_AS} --target-env vulkan1.3 -o ${out}/${name}.spv ${source}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${out}/${name}.spv -DOUTPUT=${out}/${name}.inc
              -P ${PROJECT_SOURCE_DIR}/cmake/TeskSpirvWords.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/TeskSpirvWords.cmake
      COMMENT "Assembling SPIR-V fixture ${name}"
      VERBATIM)
    list(APPEND includes ${out}/${name}.inc)
    string(APPEND entries "  {\"${name}\", {\n#include \"${name}.inc\"\n  }},\n")
  endforeach()

  set(table ${out}/spirv_fixture_table.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT [=[
#include "backend/shaders/spirv_fixtures.h"

#include <map>
#include <stdexcept>

namespace vexa::test {

const std::vector<uint32_t>& spirvFixture(const char* name) {
  static const std::map<std::string, std::vector<uint32_t>> fixtures = {
@entries@  };
  auto found = fixtures.find(name);
  if (found == fixtures.end())
    throw std::invalid_argument(std::string("No SPIR-V fixture ") + name);
  return found->second;
}

}  // namespace vexa::test
]=] @ONLY)
  set_source_files_properties(${table} PROPERTIES OBJECT_DEPENDS "${includes}")
  target_sources(${target} PRIVATE ${table} ${includes})
  target_include_directories(${target} PRIVATE ${out})
endfunction()
