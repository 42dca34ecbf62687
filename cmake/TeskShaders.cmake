# Built-in GLSL shaders are compiled at build time into SPIR-V 1.6 words that
# the program embeds; no SPIR-V binary is checked in.
find_program(TESK_GLSLANG glslangValidator REQUIRED)

# tesk_embed_glsl(<target> <source>...)
# Each source (stage from its extension, e.g. blit.frag) becomes the array
# `const uint32_t blit_frag[]` in the header "blit_frag.h", which the target
# finds on its include path, and the module "blit_frag.spv" beside it for
# validation. Files a source includes are tracked as its dependencies.
function(tesk_embed_glsl target)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_glsl)
  file(MAKE_DIRECTORY ${folder})
  set(headers)
  foreach(source ${ARGN})
    get_filename_component(file ${source} NAME)
    string(REPLACE "." "_" symbol ${file})
    set(words ${folder}/${symbol}.spv.inc)
    set(module ${folder}/${symbol}.spv)
    add_custom_command(OUTPUT ${words} ${module}
      COMMAND ${TESK_GLSLANG} --target-env spirv1.6 -V --quiet --vn ${symbol} -o ${words}
              --depfile ${words}.d ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      COMMAND ${TESK_GLSLANG} --target-env spirv1.6 -V --quiet -o ${module}
              ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      DEPENDS ${source}
      DEPFILE ${words}.d
      COMMENT "Compiling ${file} to SPIR-V"
      VERBATIM)
    # glslang's header lacks the include its array type needs.
    set(header ${folder}/${symbol}.h)
    file(CONFIGURE OUTPUT ${header} CONTENT "#pragma once\n#include <cstdint>\n#include \"${symbol}.spv.inc\"\n")
    list(APPEND headers ${header} ${words} ${module})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE ${folder})
  # Outputs listed as sources are built only for a target of the same
  # directory; a target made elsewhere gets them through a target of their own.
  file(RELATIVE_PATH place ${PROJECT_BINARY_DIR} ${folder})
  string(MAKE_C_IDENTIFIER "glsl_${place}" compile)
  add_custom_target(${compile} DEPENDS ${headers})
  add_dependencies(${target} ${compile})
endfunction()
