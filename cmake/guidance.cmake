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

# guidance_component(<Name> SOURCES <files...> [MAIN <file>] [MODULE] [LINK <targets...>])
# One component built from one set of sources:
#   <Name>_component  the class, its profile and <Name>Init (object library;
#                     tests link it to drive the component in-process)
#   <Name>            the program (SOURCES + MAIN, which holds MyModuleInit and main)
#   <Name>_module     with MODULE: the loadable module <Name>.so (no main)
function(guidance_component name)
  cmake_parse_arguments(ARG "MODULE" "MAIN" "SOURCES;LINK" ${ARGN})
  add_library(${name}_component OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_component PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_component PUBLIC rtc records ${ARG_LINK})
  guidance_warnings(${name}_component)

  add_executable(${name} ${ARG_MAIN})
  target_link_libraries(${name} PRIVATE ${name}_component)
  guidance_warnings(${name})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  if(ARG_MODULE)
    add_library(${name}_module MODULE)
    target_link_libraries(${name}_module PRIVATE ${name}_component)
    set_target_properties(${name}_module PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so")
    install(TARGETS ${name}_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/guidance)
  endif()
endfunction()
