# The release archive of the Windows build: `cpack -G ZIP` in the build folder makes
# nuvasetup-<version>-windows-x64.zip with nuvasetup.exe, the README and LICENSE side by side,
# ready to be unpacked into the folder of NUVA.EXE.
install(TARGETS nuvasetup RUNTIME DESTINATION . COMPONENT release)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . COMPONENT release)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME nuvasetup)
set(CPACK_PACKAGE_FILE_NAME "nuvasetup-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Only the release component: the archive holds no bin/ folder of the plain install.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL release)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
