# Runs a copy of a test program from a folder whose path is longer than 260
# UTF-16 units, so that the program sees its own executable path that long.
#   cmake -DPROGRAM=<exe> -DEMULATOR=<runner> -DWORK_DIR=<dir> -DFILTER=<gtest filter> -P run_from_long_path.cmake
string(REPEAT "a" 120 level1)
string(REPEAT "b" 120 level2)
string(REPEAT "c" 60 level3)
set(folder "${WORK_DIR}/${level1}/${level2}/${level3}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${folder}")
get_filename_component(name "${PROGRAM}" NAME)
file(COPY_FILE "${PROGRAM}" "${folder}/${name}")

set(ENV{TESK_ENV_TEST_LONG_EXE_PATH} 1)
execute_process(COMMAND ${EMULATOR} "${folder}/${name}" "--gtest_filter=${FILTER}" RESULT_VARIABLE result)
file(REMOVE_RECURSE "${WORK_DIR}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${name} failed when run from a long path: ${result}")
endif()
