# Helpers shared by every part of the build.

# guidance_warnings(<target>): our warning set on a target of our own code.
function(guidance_warnings target)
  target_compile_options(${target} PRIVATE ${GUIDANCE_WARNINGS})
endfunction()

# guidance_test(<name> SOURCES <files...> [LINK <targets...>] [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest program; each of its tests becomes a CTest test of its own, so
# that `ctest -j` runs the slow ones (components sleep by design) side by side.
# Every test must therefore stand alone: its own temporary directory, its own
# name server, its own segment key.
include(GoogleTest)
function(guidance_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  guidance_warnings(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LINK})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
