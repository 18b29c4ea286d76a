# Installation and the Debian package.
#   cmake --install build        the program in bin/, its manual page in share/man/man1/
#   (cd build && cpack -G DEB)   nuvasetup_<version>_<arch>.deb from the same install
# Included at the end of the top-level CMakeLists.txt, which installs the program itself.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)

# The manual page goes out compressed, as Debian keeps its manual pages; -n leaves the
# name and time out of the gzip header, so the same page gives the same bytes.
set(NUVA_MANPAGE_SOURCE "${PROJECT_SOURCE_DIR}/docs/nuvasetup.1")
set(NUVA_MANPAGE "${PROJECT_BINARY_DIR}/nuvasetup.1.gz")
add_custom_command(OUTPUT "${NUVA_MANPAGE}"
  COMMAND sh -c "gzip -9 -n -c < \"$1\" > \"$2\"" sh "${NUVA_MANPAGE_SOURCE}" "${NUVA_MANPAGE}"
  DEPENDS "${NUVA_MANPAGE_SOURCE}"
  COMMENT "Compressing the manual page nuvasetup(1)"
  VERBATIM)
add_custom_target(nuvasetup_manpage ALL DEPENDS "${NUVA_MANPAGE}")
install(FILES "${NUVA_MANPAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(NUVA_MAINTAINER "Seed 29a0c011 maintainers <maintainers@users.noreply.c-seed-29a0c011.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuvasetup)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "NUVA")
set(CPACK_PACKAGE_CONTACT "${NUVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup screen of the NUVA fitness log")
set(CPACK_PACKAGE_DESCRIPTION
"NUVA is a personal fitness log for running, walking and cycling. This is its
setup screen for today's terminals: one full-screen 80x25 text dialog in which
the user picks which events the main menu shows and in what order, one of
three colour schemes and sound on or off, kept in the settings file rwc.cnf.
However the user leaves, the program then replaces itself with the main
program NUVA.EXE, passing on its arguments and environment unchanged.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # nuvasetup_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NUVA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The program is linked statically; dpkg-shlibdeps would still name any shared library it needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
