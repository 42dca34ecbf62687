# Warnings and platform flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# tools/check builds the project's own code with warnings as errors, so a
# new warning fails it instead of scrolling by; the third-party code built
# beside it (GoogleTest) keeps its warnings as warnings. Each folder of the
# project's own code calls tesk_warnings_as_errors() before its targets.
option(TESK_WERROR "Treat warnings in the project's own code as errors" OFF)
function(tesk_warnings_as_errors)
  if(TESK_WERROR)
    add_compile_options(-Werror)
  endif()
endfunction()

if(TESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # Windows 7 is the oldest system the libraries promise to run on; the Win32
  # records they use (SRW locks, condition variables) need at least Vista.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  # The x86-64 <windows.h> includes GCC's <x86intrin.h>: 68,000 lines of
  # intrinsics in every source that sees a Windows or Vulkan header, most of
  # a small source's compile. Its include guard, set up front, leaves them
  # out; a source that needs an intrinsic includes the one header it lives
  # in (<xmmintrin.h> for _mm_pause).
  add_compile_definitions(_X86INTRIN_H_INCLUDED)
  # Games load the DLLs beside their own executable: nothing of the C++
  # runtime may be left for them to find.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND WIN32)
  # SSE2 code and 16-byte stack realignment on callbacks from 32-bit games,
  # which only promise 4-byte stack alignment.
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()

# Nothing here is a C++ module. Scanning for them would run the preprocessor
# once more on every source and add a flag the compiler cache refuses, so no
# object would ever come from the cache.
set(CMAKE_CXX_SCAN_FOR_MODULES OFF)

# The build root carries a compiler cache shared by every clone on the machine.
find_program(TESK_CCACHE ccache)
if(TESK_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TESK_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TESK_CCACHE})
endif()

# Most of a source's compile time is the Windows, Vulkan and standard headers
# it shares with its neighbours, so a library compiles its sources sixteen at
# a time. Names at file scope (anonymous namespaces, statics) must therefore be
# unique within a library. The batch files name their sources by relative
# paths, so clones at other places share their cache entries.
set(CMAKE_UNITY_BUILD_RELOCATABLE ON)
function(tesk_batch_sources target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
endfunction()
