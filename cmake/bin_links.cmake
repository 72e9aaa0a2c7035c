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
if(_bin_targets)
  add_custom_target(bin_links ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    ${_bin_commands}
    COMMENT "Linking the programs into ${CMAKE_BINARY_DIR}/bin"
    VERBATIM)
  add_dependencies(bin_links ${_bin_targets})
  # Its test runs what the links reach.
  if(TARGET bin_links_test)
    add_dependencies(bin_links_test bin_links)
    string(REPLACE ";" "," _bin_names "${_bin_targets}")
    target_compile_definitions(bin_links_test PRIVATE BIN_DIR="${CMAKE_BINARY_DIR}/bin" BIN_PROGRAMS="${_bin_names}")
  endif()
endif()
