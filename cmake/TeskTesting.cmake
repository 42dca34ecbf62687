# GoogleTest is built from the build root's sources for each configuration,
# so the cross builds get a copy compiled by their own compiler.
set(TESK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source folder")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${TESK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# tesk_add_test(NAME <exe> SOURCES <files...> LIBS <targets...> [SCREEN <WxH>])
# One program a test folder; on Windows builds ctest runs it through the
# cross-compiling emulator (the Wine runner). ctest runs the programs side by
# side on every core; one that cannot share the machine (screen captures,
# display-mode changes, wall-clock timing) gets the RUN_SERIAL property so it
# runs alone while the rest stay parallel. A SCREEN program runs so, under
# tools/screen-test with a private display of that size that it can capture.
# Five minutes each at most: a hang fails fast instead of eating the time CI
# gives the whole run.
function(tesk_add_test)
  cmake_parse_arguments(T "" "NAME;SCREEN" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(WIN32)
    # Nobody steps through a test program under Wine, and debug information
    # nearly doubles what each test source costs to compile. The code under
    # test keeps its own optimisation; the test bodies, mostly checks whose
    # cost is the driver's, compile a fifth faster unoptimised.
    target_compile_options(${T_NAME} PRIVATE -g0 -O0)
    target_link_libraries(${T_NAME} PRIVATE tesk_test_fault_line)
  endif()
  # A test source spends a third of its compile in the test framework's
  # headers; compiling a few sources as one shares that cost.
  # Each source then reads as a header to the compiler, which would warn of
  # every fixture kept in an anonymous namespace.
  set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
  if(T_SCREEN)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/tools/screen-test ${T_SCREEN} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 300)
endfunction()

# tesk_add_sync_validation_test(<exe>): the test program of tesk_add_test
# once more, as <exe>_sync, with the validation layer's synchronization
# checks on (off by default: they cost time), so a missing or too narrow
# barrier fails the run as any validation error does. The shader-access
# analysis is on too: without it the checks see no access a shader makes
# through a descriptor, so a barrier missing before a draw or dispatch
# would fail nothing. The layer reads its settings on the host side; Wine
# does not hand VK_ variables on to the Windows program, so
# TESK_SYNC_VALIDATION tells the tests of the run.
function(tesk_add_sync_validation_test NAME)
  add_test(NAME ${NAME}_sync COMMAND ${NAME})
  set_tests_properties(${NAME}_sync PROPERTIES TIMEOUT 300
                       ENVIRONMENT "VK_KHRONOS_VALIDATION_VALIDATE_SYNC=1;VK_KHRONOS_VALIDATION_SYNCVAL_SHADER_ACCESSES_HEURISTIC=1;TESK_SYNC_VALIDATION=1")
endfunction()
