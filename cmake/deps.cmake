# Outside libraries, as imported targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OMNIORB REQUIRED IMPORTED_TARGET omniORB4 omniDynamic4 omnithread4)
pkg_check_modules(OMNICOS REQUIRED IMPORTED_TARGET omniCOS4)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_program(OMNIIDL omniidl REQUIRED)
find_program(OMNINAMES omniNames REQUIRED)
find_path(OMNIORB_IDL_DIR omniORB/Naming.idl PATHS /usr/share/idl REQUIRED)
