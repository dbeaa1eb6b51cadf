# What `cmake --install` puts in place, and the Debian package that CPack
# makes of it: the binary, its manual page and, under share/doc/quorvel,
# the copyright, the changelog, the README, the JSON schema of the
# configuration and the example projects.
include(GNUInstallDirs)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(QUORVEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)
set(QUORVEL_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(QUORVEL_MAINTAINER "quorvel developers <quorvel@example.org>"
    CACHE STRING "The maintainer named in the Debian package")
# The changelog's date: the version's, so that builds of one version agree.
set(QUORVEL_RELEASE_DATE "Wed, 16 Dec 2026 12:00:00 +0000")
# The manual page names the folder of the documentation, which depends on
# the prefix that it is installed under (`cmake --install --prefix`, or /usr
# in the Debian package): the version goes in now, @QUORVEL_DOC_PATH@ is
# left for the install step to fill in.
set(QUORVEL_DOC_PATH @QUORVEL_DOC_PATH@)
configure_file(packaging/quorvel.1.in ${QUORVEL_PACKAGE_DIR}/quorvel.1.in @ONLY)
configure_file(packaging/changelog.in ${QUORVEL_PACKAGE_DIR}/changelog @ONLY)

# Manual pages and changelogs are installed compressed where gzip is at
# hand, as Debian wants them; -n leaves out the name and the time, so that
# the package is the same from build to build.
find_program(QUORVEL_GZIP gzip)
set(QUORVEL_CHANGELOG ${QUORVEL_PACKAGE_DIR}/changelog)
if(QUORVEL_GZIP)
  execute_process(COMMAND ${QUORVEL_GZIP} -9nfk ${QUORVEL_CHANGELOG} COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND QUORVEL_CHANGELOG .gz)
endif()
# file(INSTALL) puts DESTDIR in front and records the page in
# install_manifest.txt, as install(FILES) does.
install(CODE "
  set(QUORVEL_DOC_PATH \"\${CMAKE_INSTALL_PREFIX}/${QUORVEL_DOC_DIR}\")
  set(page \"${QUORVEL_PACKAGE_DIR}/quorvel.1\")
  configure_file(\"${QUORVEL_PACKAGE_DIR}/quorvel.1.in\" \"\${page}\" @ONLY)
  set(gzip \"${QUORVEL_GZIP}\")
  if(gzip)
    execute_process(COMMAND \"\${gzip}\" -9nf \"\${page}\" COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND page .gz)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\"
       TYPE FILE FILES \"\${page}\")
")
install(FILES ${QUORVEL_CHANGELOG} packaging/copyright README.md schema/quorvel.schema.json
        DESTINATION ${QUORVEL_DOC_DIR})
# The example projects as they are, with their .quorvel.yml and other
# dot-files; most of their files are empty, which stands for a file.
install(DIRECTORY examples/ DESTINATION ${QUORVEL_DOC_DIR}/examples)
# Why lintian's findings on the static binary stand.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVEL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "linter for the names of files and directories")
set(CPACK_PACKAGE_DESCRIPTION "quorvel checks the names of the files and directories of a project
tree against naming rules: lower case, camel case, pascal case, snake
case, kebab case, point case and regular expressions in RE2 syntax,
configured in the file .quorvel.yml per directory, per glob pattern of
directories and per file ending. Run in the project's root, it reports
every name that breaks its rules on standard error and exits with status
1, which makes it a check for continuous integration and commit hooks.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed through DESTDIR, so that the install step sees the prefix /usr
# (which the manual page names) rather than CPack's staging folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# The binary is linked statically: it depends on no other package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
include(CPack)
