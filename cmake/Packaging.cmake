# Installation and the Debian package.
#   cmake --install build --strip   the program in bin/, its manual page in share/man/man1/,
#                                   the demo folder as examples and LICENSE in
#                                   share/doc/nuvasetup/
#   (cd build && cpack -G DEB)      nuvasetup_<version>_<arch>.deb: the same, stripped as
#                                   --strip strips, with Debian's own files (the copyright
#                                   file, the changelog, the lintian override) for LICENSE
# Debian's files are the install component "debian", left out of a plain install; only the
# package asks for it. Included at the end of the top-level CMakeLists.txt, which installs the
# program itself.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)
set(NUVA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/nuvasetup")

# A full strip, as Debian's dh_strip does it: besides the symbols, the compiler's .comment and
# the bare .note section, which nothing reads. The notes that are read stay: the ABI tag, the
# GNU properties (the kernel's), the build ID (a debugger's), the C library's SystemTap probes
# (a tracer's).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/nuvasetup\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# Compresses `source` into the build folder's `name` at build time and installs it into
# `destination`; further arguments go on to install(), such as a COMPONENT. Debian keeps its
# manual pages and changelogs so; -n leaves the name and time out of the gzip header, so the
# same text gives the same bytes.
function(nuva_install_gzipped source name destination)
  set(output "${PROJECT_BINARY_DIR}/${name}")
  add_custom_command(OUTPUT "${output}"
    COMMAND sh -c "gzip -9 -n -c < \"$1\" > \"$2\"" sh "${source}" "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "nuvasetup_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION "${destination}" ${ARGN})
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
nuva_install_gzipped("${NUVA_CHANGELOG_SOURCE}" changelog.gz "${NUVA_DOC_DIR}"
                     COMPONENT debian EXCLUDE_FROM_ALL)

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
install(FILES "${NUVA_COPYRIGHT}" DESTINATION "${NUVA_DOC_DIR}" COMPONENT debian EXCLUDE_FROM_ALL)
# Outside the package the licence goes as it is; the package carries it as the copyright file.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${NUVA_DOC_DIR}" COMPONENT licence)

# The demo folder, to try the installed program with: the start-up record, the settings file
# and the stand-in main program, which is a shell script that prints what it was handed. Not
# executable here, as nothing under share/doc is; its README says how to copy and run it.
install(FILES "${PROJECT_SOURCE_DIR}/demo/README" "${PROJECT_SOURCE_DIR}/demo/rwc.ovl"
              "${PROJECT_SOURCE_DIR}/demo/rwc.cnf" "${PROJECT_SOURCE_DIR}/demo/NUVA.EXE"
        DESTINATION "${NUVA_DOC_DIR}/examples")

if(NUVA_STATIC)
  # The one tag lintian raises for the static link, overridden with the reason.
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/nuvasetup.lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME nuvasetup
          COMPONENT debian EXCLUDE_FROM_ALL)

  # Debian's policy asks a package with static libraries linked in to name their source
  # packages and versions in Built-Using: the C library's (glibc) and the C++ library's and
  # the compiler's run-time library's (gcc). Each library is looked up where the compiler
  # finds it, and its package asked of dpkg.
  set(nuvaBuiltUsing "")
  find_program(NUVA_DPKG_QUERY dpkg-query)
  foreach(library libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT NUVA_DPKG_QUERY OR NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      continue()
    endif()
    file(REAL_PATH "${path}" path)
    execute_process(COMMAND "${NUVA_DPKG_QUERY}" -S "${path}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT owner MATCHES "^([^:, ]+)")
      message(WARNING "${path}, linked into the program, is of no Debian package: Built-Using leaves it out")
      continue()
    endif()
    execute_process(COMMAND "${NUVA_DPKG_QUERY}" -W "-f=\${source:Package} (= \${source:Version})"
                            "${CMAKE_MATCH_1}"
                    OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND nuvaBuiltUsing "${source}")
  endforeach()
  list(REMOVE_DUPLICATES nuvaBuiltUsing)
  list(JOIN nuvaBuiltUsing ", " NUVA_BUILT_USING)
endif()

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
# Linked statically, the program needs no other package; linked dynamically, dpkg-shlibdeps
# names the shared libraries' packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NUVA_BUILT_USING)
  # CPack knows no Built-Using field: it goes in as a line of its own after the Source field,
  # which names the source package, this project.
  set(CPACK_DEBIAN_PACKAGE_SOURCE "nuvasetup\nBuilt-Using: ${NUVA_BUILT_USING}")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One package of the plain install's program, manual page and examples and Debian's files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The package's folders are rwxr-xr-x whatever the umask of the build, which the install
# into CPack's staging folder applies to every folder it makes.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package-modes.cmake")
include(CPack)
