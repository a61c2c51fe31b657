# Run by cpack on the files it has installed to pack (CPACK_PRE_BUILD_SCRIPTS): adds lintian's
# overrides, which belong to the package and not to an install under another prefix.
set(overrides ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_HANDSET_LINTIAN_OVERRIDES} ${overrides}/handset-components)
file(CHMOD ${overrides}/handset-components PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
