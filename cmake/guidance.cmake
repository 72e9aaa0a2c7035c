# Helpers shared by every part of the build.

# guidance_warnings(<target>): our warning set on a target of our own code.
function(guidance_warnings target)
  target_compile_options(${target} PRIVATE ${GUIDANCE_WARNINGS})
endfunction()

# guidance_version: the header guidance_version.h, the project's version
# for --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/guidance_version.h.in ${CMAKE_BINARY_DIR}/version/guidance_version.h @ONLY)
add_library(guidance_version INTERFACE)
target_include_directories(guidance_version INTERFACE ${CMAKE_BINARY_DIR}/version)

# guidance_library(<name> SOURCES <files...> [LINK <targets...>])
# A static library of our own code whose headers are in its folder.
function(guidance_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  guidance_warnings(${name})
endfunction()

# guidance_parts_built(<var> <folders...>): <var> is TRUE when every folder
# named takes part in this build (see GUIDANCE_ONLY at the top level).
function(guidance_parts_built var)
  set(all TRUE)
  foreach(dir ${ARGN})
    if(NOT dir IN_LIST GUIDANCE_BUILT_PARTS)
      set(all FALSE)
    endif()
  endforeach()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# guidance_test_binaries(<target> <programs...>)
# The one way a test learns where the programs and modules it starts are:
# each program becomes the compile definition BIN_<name> (dashes and dots
# as underscores) holding its full path, e.g. BIN_rtc_ctl,
# BIN_Waycalc_module. A program is a target of the build (built before the
# test) or a script of the source tree, named by its path (BIN_with_device
# for components/GPS/with-device).
function(guidance_test_binaries test)
  foreach(program ${ARGN})
    if(IS_ABSOLUTE ${program})
      get_filename_component(name ${program} NAME)
      set(path ${program})
    else()
      set(name ${program})
      set(path $<TARGET_FILE:${program}>)
      add_dependencies(${test} ${program})
    endif()
    string(MAKE_C_IDENTIFIER ${name} id)
    target_compile_definitions(${test} PRIVATE "BIN_${id}=\"${path}\"")
  endforeach()
endfunction()

# guidance_test(<name> SOURCES <files...> [LINK <targets...>] [BINARIES <programs...>]
#               [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest program; each of its tests becomes a CTest test of its own, so
# that `ctest -j` runs the slow ones (components sleep by design) side by side.
# Every test must therefore stand alone: its own temporary directory, its own
# name server, its own segment key. BINARIES: see guidance_test_binaries.
include(GoogleTest)

# What the sanitizers of a sanitizer build need, so that ctest runs there as
# anywhere: omniORB's start-up allocations are not leaks, and undefined
# behaviour ends the test with its stack. Test properties, one variable in
# each (gtest_discover_tests splits a property's list).
set(GUIDANCE_SANITIZER_ENVIRONMENT)
set(GUIDANCE_TEST_ENVIRONMENT)
if(GUIDANCE_SANITIZE OR GUIDANCE_FUZZ)
  set(lsan "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  set(ubsan "print_stacktrace=1:halt_on_error=1")
  set(GUIDANCE_SANITIZER_ENVIRONMENT "${lsan}" "UBSAN_OPTIONS=${ubsan}")
  set(GUIDANCE_TEST_ENVIRONMENT ENVIRONMENT "${lsan}" ENVIRONMENT_MODIFICATION "UBSAN_OPTIONS=set:${ubsan}")
endif()

function(guidance_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINK;BINARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  guidance_warnings(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LINK})
  guidance_test_binaries(${name} ${ARG_BINARIES})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${GUIDANCE_TEST_ENVIRONMENT} TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# The programs that only navsys starts (or Navbridge, in the run directory):
# installed into libexec/guidance/, off the user's PATH. The one list of
# them; a new program of that kind is added here and installed by
# guidance_install_program.
set(GUIDANCE_LIBEXEC_PROGRAMS GPS Fixreplay Waycalc Navbridge Trackscribe seghold Navpanel Navmap)
set(GUIDANCE_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/guidance)

# guidance_install_program(<target>): into libexec/guidance/ when its program
# is one of GUIDANCE_LIBEXEC_PROGRAMS, else into bin/.
function(guidance_install_program target)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(name IN_LIST GUIDANCE_LIBEXEC_PROGRAMS)
    install(TARGETS ${target} RUNTIME DESTINATION ${GUIDANCE_INSTALL_LIBEXECDIR})
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# guidance_component(<Name> SOURCES <files...> [MAIN <file>] [MODULE] [TEST] [LINK <targets...>])
# One component built from one set of sources:
#   <Name>_component  the class, its profile and <Name>Init (object library;
#                     tests link it to drive the component in-process)
#   <Name>            the program (SOURCES + MAIN, which holds MyModuleInit and main)
#   <Name>_module     with MODULE: the loadable module <Name>.so (no main)
# TEST: a component of the tests, never installed.
function(guidance_component name)
  cmake_parse_arguments(ARG "MODULE;TEST" "MAIN" "SOURCES;LINK" ${ARGN})
  add_library(${name}_component OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_component PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_component PUBLIC rtc records ${ARG_LINK})
  guidance_warnings(${name}_component)

  add_executable(${name} ${ARG_MAIN})
  target_link_libraries(${name} PRIVATE ${name}_component)
  guidance_warnings(${name})
  if(NOT ARG_TEST)
    guidance_install_program(${name})
    set_property(GLOBAL APPEND PROPERTY GUIDANCE_INSTALLED_COMPONENTS ${name})
  endif()

  if(ARG_MODULE)
    add_library(${name}_module MODULE)
    target_link_libraries(${name}_module PRIVATE ${name}_component)
    set_target_properties(${name}_module PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so")
    if(NOT ARG_TEST)
      install(TARGETS ${name}_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/guidance)
      set_property(GLOBAL APPEND PROPERTY GUIDANCE_INSTALLED_COMPONENTS ${name}_module)
    endif()
  endif()
endfunction()
