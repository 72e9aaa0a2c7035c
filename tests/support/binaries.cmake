# guidance_test_binaries(<test target> <targets...>)
# Tells a test where the programs and modules it starts were built: each
# target T becomes the compile definition BIN_<T> (dashes and dots as
# underscores) holding its full path, e.g. BIN_rtc_ctl, BIN_Waycalc_module.
# The test is built after them. Include this file from any CMakeLists.txt:
#   include(${CMAKE_SOURCE_DIR}/tests/support/binaries.cmake)
include_guard(GLOBAL)
function(guidance_test_binaries test)
  foreach(target ${ARGN})
    string(MAKE_C_IDENTIFIER ${target} id)
    target_compile_definitions(${test} PRIVATE "BIN_${id}=\"$<TARGET_FILE:${target}>\"")
    add_dependencies(${test} ${target})
  endforeach()
endfunction()
