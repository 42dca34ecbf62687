# Built-in GLSL shaders are compiled at build time into SPIR-V 1.6 words that
# the program embeds; no SPIR-V binary is checked in.
find_program(TESK_GLSLANG glslangValidator REQUIRED)

# tesk_embed_glsl(<target> <source>...)
# Each source (stage from its extension, e.g. blit.frag) becomes the array
# `const uint32_t blit_frag[]` in the header "blit_frag.h", which the target
# finds on its include path.
function(tesk_embed_glsl target)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_glsl)
  file(MAKE_DIRECTORY ${folder})
  set(headers)
  foreach(source ${ARGN})
    get_filename_component(file ${source} NAME)
    string(REPLACE "." "_" symbol ${file})
    set(words ${folder}/${symbol}.spv.inc)
    add_custom_command(OUTPUT ${words}
      COMMAND ${TESK_GLSLANG} --target-env spirv1.6 -V --quiet --vn ${symbol} -o ${words}
              ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      DEPENDS ${source}
      COMMENT "Compiling ${file} to SPIR-V"
      VERBATIM)
    # glslang's header lacks the include its array type needs.
    set(header ${folder}/${symbol}.h)
    file(CONFIGURE OUTPUT ${header} CONTENT "#pragma once\n#include <cstdint>\n#include \"${symbol}.spv.inc\"\n")
    list(APPEND headers ${header} ${words})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
