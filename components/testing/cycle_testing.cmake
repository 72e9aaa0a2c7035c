# The helpers for driving fix-sleep-fix cycles in-process (cycle_testing.h),
# on top of the component test frame (component_test.h), and the test of a
# component's loadable form. Included by every component folder that needs
# them.
include_guard(GLOBAL)

if(NOT TARGET component_testing)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/components/testing)
endif()

add_library(cycle_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/cycle_testing.cpp)
target_include_directories(cycle_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(cycle_testing PUBLIC component_testing rtc_testing records test_support
                      GTest::gtest)
guidance_warnings(cycle_testing)

# component_module_test(<Name>): <Name>.so exports <Name>Init and no main
# or MyModuleInit, and loading it registers the profile.
function(component_module_test name)
  guidance_test(${name}_module_test SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/module_form_test.cpp
                LINK cycle_testing
                TIMEOUT 60)
  target_compile_definitions(${name}_module_test PRIVATE
      COMPONENT="${name}" MODULE_SUITE=${name}Module MODULE_PATH="$<TARGET_FILE:${name}_module>")
  add_dependencies(${name}_module_test ${name}_module)
endfunction()
