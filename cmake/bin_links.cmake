# build/bin: a link to each program a person runs, so that one PATH entry
# reaches them all. The programs stay where their folders build them
# (navsys and the tests find them there).
set(_bin_programs navsys rtc-ctl rtc-manager trackplot nmea-sim rmc-relayout)
set(_bin_commands)
set(_bin_targets)
foreach(program ${_bin_programs})
  if(TARGET ${program})
    list(APPEND _bin_targets ${program})
    list(APPEND _bin_commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}>
         ${CMAKE_BINARY_DIR}/bin/${program})
  endif()
endforeach()
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/make-route)
  list(APPEND _bin_commands COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_SOURCE_DIR}/tools/make-route
       ${CMAKE_BINARY_DIR}/bin/make-route)
endif()
if(_bin_targets)
  add_custom_target(bin_links ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    ${_bin_commands}
    COMMENT "Linking the programs into ${CMAKE_BINARY_DIR}/bin"
    VERBATIM)
  add_dependencies(bin_links ${_bin_targets})
endif()
