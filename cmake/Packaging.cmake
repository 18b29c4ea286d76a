# Installation and the Debian package.
#   cmake --install build --strip   the program in bin/, its manual page in share/man/man1/,
#                                   the copyright file and changelog in share/doc/nuvasetup/
#   (cd build && cpack -G DEB)      nuvasetup_<version>_<arch>.deb from the same install,
#                                   stripped as --strip strips
# Included at the end of the top-level CMakeLists.txt, which installs the program itself.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)
set(NUVA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/nuvasetup")

# Compresses `source` into the build folder's `name` at build time and installs it into
# `destination`. Debian keeps its manual pages and changelogs so; -n leaves the name and
# time out of the gzip header, so the same text gives the same bytes.
function(nuva_install_gzipped source name destination)
  set(output "${PROJECT_BINARY_DIR}/${name}")
  add_custom_command(OUTPUT "${output}"
    COMMAND sh -c "gzip -9 -n -c < \"$1\" > \"$2\"" sh "${source}" "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "nuvasetup_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION "${destination}")
endfunction()

# The manual page carries the project's version in its footer, put in at configure time.
configure_file("${PROJECT_SOURCE_DIR}/docs/nuvasetup.1" "${PROJECT_BINARY_DIR}/nuvasetup.1" @ONLY)
nuva_install_gzipped("${PROJECT_BINARY_DIR}/nuvasetup.1" nuvasetup.1.gz "${CMAKE_INSTALL_MANDIR}/man1")

# The changelog's first entry names the release: its version must be the project's and its
# maintainer the package's, so that a new version cannot go out with an old entry.
set(NUVA_MAINTAINER "NUVA Setup developers <nuvasetup-devel@lists.nuvasetup.org>")
set(NUVA_CHANGELOG_SOURCE "${PROJECT_SOURCE_DIR}/docs/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${NUVA_CHANGELOG_SOURCE}" "${PROJECT_SOURCE_DIR}/LICENSE")
file(STRINGS "${NUVA_CHANGELOG_SOURCE}" nuvaChangelogTop LIMIT_COUNT 1)
file(STRINGS "${NUVA_CHANGELOG_SOURCE}" nuvaChangelogTrailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT nuvaChangelogTop MATCHES "^nuvasetup \\(${PROJECT_VERSION}\\) " OR
   NOT nuvaChangelogTrailer MATCHES "^ -- ${NUVA_MAINTAINER}  ")
  message(FATAL_ERROR "docs/changelog: the first entry must be of version ${PROJECT_VERSION} "
                      "by ${NUVA_MAINTAINER}; it is '${nuvaChangelogTop}' '${nuvaChangelogTrailer}'")
endif()
nuva_install_gzipped("${NUVA_CHANGELOG_SOURCE}" changelog.gz "${NUVA_DOC_DIR}")

# The copyright file in Debian's machine-readable format, made from LICENSE: its copyright
# line, and the licence text indented with "." for the blank lines.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" nuvaLicenseLines)
list(FILTER nuvaLicenseLines EXCLUDE REGEX "^MIT License$")
set(nuvaCopyright "")
set(nuvaLicenseText "")
foreach(line IN LISTS nuvaLicenseLines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(nuvaCopyright "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    if(NOT nuvaLicenseText STREQUAL "")
      string(APPEND nuvaLicenseText " .\n")
    endif()
  else()
    string(APPEND nuvaLicenseText " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "( \\.\n)+$" "" nuvaLicenseText "${nuvaLicenseText}")
set(NUVA_COPYRIGHT "${PROJECT_BINARY_DIR}/copyright")
file(WRITE "${NUVA_COPYRIGHT}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: nuvasetup
Upstream-Contact: ${NUVA_MAINTAINER}

Files: *
Copyright: ${nuvaCopyright}
License: Expat
${nuvaLicenseText}")
install(FILES "${NUVA_COPYRIGHT}" DESTINATION "${NUVA_DOC_DIR}")

# The one tag lintian raises, for the static link, with the reason.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/nuvasetup.lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME nuvasetup)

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
