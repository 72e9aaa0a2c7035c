# guidance_idl_library(<target> IDL <files...> [INCLUDE_DIRS <dirs...>] [LINK <targets...>])
# Runs omniidl (C++ back end, with Any operators) on each file and builds the
# generated sources into one library. Users link the target and include
# "<name>.hh"; they never list generated files.
set(GUIDANCE_IDL_OUT ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GUIDANCE_IDL_OUT})

function(guidance_idl_library target)
  cmake_parse_arguments(ARG "" "" "IDL;INCLUDE_DIRS;LINK" ${ARGN})
  set(sources)
  set(idl_includes)
  foreach(dir ${ARG_INCLUDE_DIRS} ${OMNIORB_IDL_DIR}/omniORB)
    list(APPEND idl_includes -I${dir})
  endforeach()
  foreach(idl ${ARG_IDL})
    get_filename_component(abs ${idl} ABSOLUTE)
    get_filename_component(name ${idl} NAME_WE)
    set(out_hh ${GUIDANCE_IDL_OUT}/${name}.hh)
    set(out_sk ${GUIDANCE_IDL_OUT}/${name}SK.cc)
    set(out_dyn ${GUIDANCE_IDL_OUT}/${name}DynSK.cc)
    add_custom_command(
      OUTPUT ${out_hh} ${out_sk} ${out_dyn}
      COMMAND ${OMNIIDL} -bcxx -Wba -Wbh=.hh -Wbs=SK.cc -Wbd=DynSK.cc -Wbkeep_inc_path
              ${idl_includes} -C${GUIDANCE_IDL_OUT} ${abs}
      DEPENDS ${abs}
      COMMENT "omniidl ${name}.idl"
      VERBATIM)
    list(APPEND sources ${out_sk} ${out_dyn})
  endforeach()
  # Shared, so that a program and the modules it loads hold one copy of each
  # TypeCode.
  add_library(${target} SHARED ${sources})
  target_include_directories(${target} SYSTEM PUBLIC ${GUIDANCE_IDL_OUT})
  target_link_libraries(${target} PUBLIC PkgConfig::OMNIORB ${ARG_LINK})
  # Generated code is not ours to warn about.
  target_compile_options(${target} PRIVATE -w)
endfunction()
