# Fails when the libraries read an environment variable or option that the
# README's settings table does not list, so the players' list of what they
# can set stays whole. Run as: cmake -DSOURCE_DIR=<repo> -P readme_settings.cmake
#
# A name counts as read when a string literal is passed to one of the
# getters (getEnvVar, getOption, getOptionValue, also across a line break
# and with a template argument), or when it stands alone as a literal of
# the library's own forms (VEXA_..., TESK_..., vexa.x, glide.x), which
# catches names kept in constants before they reach a getter.
cmake_minimum_required(VERSION 3.20)

file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "\n## Settings\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no \"## Settings\" section")
endif()
string(SUBSTRING "${readme}" ${start} -1 settings)
string(SUBSTRING "${settings}" 1 -1 rest)
string(FIND "${rest}" "\n## " end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${settings}" 0 ${end} settings)
endif()

# Every name in backquotes in the first cell of a table row.
set(listed "")
string(REGEX MATCHALL "\n\\|[^|\n]*\\|" cells "${settings}")
foreach(cell IN LISTS cells)
  string(REGEX MATCHALL "`[^`]+`" quoted "${cell}")
  foreach(name IN LISTS quoted)
    string(REPLACE "`" "" name "${name}")
    list(APPEND listed "${name}")
  endforeach()
endforeach()

set(read "")
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  string(REGEX MATCHALL "(getEnvVar|getOption|getOptionValue)(<[^>\n]*>)?[ \t\r\n]*\\([ \t\r\n]*\"[^\"\n]+\"" calls
         "${text}")
  string(REGEX MATCHALL "\"((VEXA|TESK)_[A-Z0-9_]+|(vexa|glide)\\.[A-Za-z0-9]+)\"" literals "${text}")
  foreach(match IN LISTS calls literals)
    string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" name "${match}")
    # The configuration file's own name, not a setting.
    if(name STREQUAL "vexa.conf")
      continue()
    endif()
    list(FIND listed "${name}" at)
    if(at EQUAL -1)
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
      list(APPEND read "${name} (${where})")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES read)
if(read)
  list(JOIN read "\n  " missing)
  message(FATAL_ERROR "README.md's settings table does not list:\n  ${missing}")
endif()
list(LENGTH listed count)
message(STATUS "README.md lists all ${count} names the libraries read")
