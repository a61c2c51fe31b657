# What `cmake --install` puts under the prefix (the layout is in HandsetLayout.cmake), and the
# Debian package that `cpack -G DEB` makes of it. Included after every folder, so it sees every target.

# Every target defined under DIR and its subfolders.
function(handset_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    handset_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

set(HANDSET_PROGRAMS oxel_stats settings_host quickpane_host registry_snapshot)
# The programs that open the platform's shared libraries; quickpane_host carries the platform itself
# and the others link only static libraries.
set(HANDSET_HOSTS settings_host)
set(HANDSET_PLUGINS KinoroModule EdviraSettings)
set(HANDSET_PLATFORM_SOURCE_DIR ${PROJECT_SOURCE_DIR}/platform)

# The build tree is laid out as an install is (HandsetLayout.cmake), so the programs, libraries and
# plug-ins are built with the run paths they are installed with: relative to themselves, with no
# padding left for a rewrite (an empty entry in a run path is the current folder, searched for every
# library a program needs).

# The platform's shared libraries, whichever exist: named with the project's prefix and versioned, so
# they can lie in a system folder beside other libraries.
handset_targets_under(${PROJECT_SOURCE_DIR} all_targets)
set(HANDSET_PLATFORM_LIBRARIES)
foreach(target IN LISTS all_targets)
  get_target_property(type ${target} TYPE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  cmake_path(IS_PREFIX HANDSET_PLATFORM_SOURCE_DIR ${source_dir} in_platform)
  if(type STREQUAL "SHARED_LIBRARY" AND in_platform AND NOT target IN_LIST HANDSET_PLUGINS)
    list(APPEND HANDSET_PLATFORM_LIBRARIES ${target})
  endif()
endforeach()
foreach(library IN LISTS HANDSET_PLATFORM_LIBRARIES)
  set_target_properties(${library} PROPERTIES
    OUTPUT_NAME handset_${library}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
endforeach()
install(TARGETS ${HANDSET_PLATFORM_LIBRARIES}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)

# Libraries a host opens with dlopen by file name from beside its libraries: prefixed alike, unversioned.
set(HANDSET_HOST_MODULES settings_host_program screen_server)
foreach(module IN LISTS HANDSET_HOST_MODULES)
  if(TARGET ${module})
    set_target_properties(${module} PROPERTIES OUTPUT_NAME handset_${module} INSTALL_RPATH "$ORIGIN"
                          BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${module} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()

find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages)
foreach(program IN LISTS HANDSET_PROGRAMS)
  if(TARGET ${program})
    if(program IN_LIST HANDSET_HOSTS)
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${HANDSET_LIB_FROM_BIN}"
                            BUILD_WITH_INSTALL_RPATH ON)
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1)
      # Installed compressed, as manual pages are kept.
      set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${program}.1 ${page}
        COMMAND ${GZIP_PROGRAM} -9nf ${page}
        DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1 VERBATIM)
      list(APPEND man_pages ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

file(RELATIVE_PATH lib_from_plugins ${CMAKE_INSTALL_PREFIX}/${HANDSET_PLUGIN_INSTALL_DIR}
     ${CMAKE_INSTALL_FULL_LIBDIR})
if(TARGET KinoroModule)
  # It needs no library of ours (its host gives it the platform), so it has no run path.
  set_target_properties(KinoroModule PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${HANDSET_BUILD_PLUGIN_DIR} BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS KinoroModule LIBRARY DESTINATION ${HANDSET_PLUGIN_INSTALL_DIR})
  # The manifest beside the library names the class a host enters the plug-in through.
  get_target_property(source_dir KinoroModule SOURCE_DIR)
  install(FILES ${source_dir}/KinoroModule.json DESTINATION ${HANDSET_PLUGIN_INSTALL_DIR} OPTIONAL)
endif()
if(TARGET EdviraSettings)
  set_target_properties(EdviraSettings PROPERTIES INSTALL_RPATH "$ORIGIN/../${lib_from_plugins}"
                        BUILD_WITH_INSTALL_RPATH ON)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/edvira_settings/bundle/
    DESTINATION ${HANDSET_PLUGIN_INSTALL_DIR}/EdviraSettings.bundle)
  install(TARGETS EdviraSettings LIBRARY DESTINATION ${HANDSET_PLUGIN_INSTALL_DIR}/EdviraSettings.bundle)
endif()

# Samples beside the program that reads them.
foreach(program IN ITEMS oxel_stats settings_host quickpane_host)
  if(TARGET ${program})
    get_target_property(source_dir ${program} SOURCE_DIR)
    if(IS_DIRECTORY ${source_dir}/samples)
      install(DIRECTORY ${source_dir}/samples/ DESTINATION ${HANDSET_SAMPLES_INSTALL_DIR}/${program})
    endif()
  endif()
endforeach()

# What Debian asks of every package besides its files: the copyright file and the changelog in the
# package's documentation folder, lintian's overrides for what is meant, and ldconfig's trigger for
# the libraries in the system's library folder.
set(HANDSET_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(HANDSET_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/handset-components)
install(FILES ${HANDSET_PACKAGE_DIR}/copyright DESTINATION ${HANDSET_DOC_DIR})
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${HANDSET_PACKAGE_DIR}/changelog ${changelog}
  COMMAND ${GZIP_PROGRAM} -9nf ${changelog}
  DEPENDS ${HANDSET_PACKAGE_DIR}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION ${HANDSET_DOC_DIR})
# lintian's overrides are the package's alone, not an install's: put into the package's files after
# they are installed.
set(CPACK_HANDSET_LINTIAN_OVERRIDES ${HANDSET_PACKAGE_DIR}/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/HandsetLintianOverrides.cmake)

set(CPACK_PACKAGE_NAME handset-components)
set(CPACK_PACKAGE_VENDOR "Handset components")
set(CPACK_PACKAGE_CONTACT "Handset components developers <handset@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "storage statistics tool, settings pane and accessibility plug-in")
# Lines of at most 80 characters, as the control file's description takes them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "oxel_stats prints storage statistics; settings_host runs the EdviraSettings\n"
    "pane on a world or a store; quickpane_host runs the recording module under\n"
    "the KinoroModule accessibility plug-in. Both hosts come with the platform\n"
    "stand-ins they run on. Sample snapshots, worlds and scripts are in\n"
    "/usr/share/handset/samples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened by their versioned names when a run first speaks, plays sound or prompts, so no program
# names them among the libraries it needs and the packaging tools cannot find them there.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libespeak-ng1, libasound2, libedit2")
# The platform's libraries lie in the system's library folder, so the package says which of its
# versions provides each (its shlibs file), although only this package's programs use them.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${HANDSET_PACKAGE_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
