# Where things lie, in the build tree and under the install prefix alike (GNUInstallDirs), so that
# a program finds its libraries ($ORIGIN rpath) and its plug-ins (HANDSET_PLUGIN_DIR, a path from
# the program's folder) relative to itself wherever it was built or installed:
#
#   bin/                                   the programs
#   lib/libhandset_NAME.so.MAJOR           the platform's shared libraries (platform, settings_platform)
#   lib/libhandset_NAME.so                 modules a host opens itself (settings_host_program, screen_server)
#   lib/handset/KinoroModule.so            the accessibility plug-in
#   lib/handset/EdviraSettings.bundle/     the pane's bundle: library, bundle.json, resources, strings
#   share/handset/samples/                 sample registry snapshots, worlds and scripts
#   share/man/man1/                        a manual page for each program
include(GNUInstallDirs)

set(HANDSET_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/handset)
set(HANDSET_SAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/handset/samples)

file(RELATIVE_PATH HANDSET_LIB_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH HANDSET_PLUGIN_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${HANDSET_PLUGIN_INSTALL_DIR})

set(HANDSET_BUILD_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
cmake_path(APPEND HANDSET_BUILD_BIN_DIR ${HANDSET_LIB_FROM_BIN} OUTPUT_VARIABLE HANDSET_BUILD_LIB_DIR)
cmake_path(NORMAL_PATH HANDSET_BUILD_LIB_DIR)
cmake_path(APPEND HANDSET_BUILD_BIN_DIR ${HANDSET_PLUGIN_FROM_BIN} OUTPUT_VARIABLE HANDSET_BUILD_PLUGIN_DIR)
cmake_path(NORMAL_PATH HANDSET_BUILD_PLUGIN_DIR)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${HANDSET_BUILD_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${HANDSET_BUILD_LIB_DIR})
add_compile_definitions(HANDSET_PLUGIN_DIR="${HANDSET_PLUGIN_FROM_BIN}")
