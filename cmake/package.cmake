# The Debian package: cpack -G DEB in a build configured for /usr writes
# qdlink_VERSION_amd64.deb with qdlink, quindrel-sim, their man pages and the
# README; its dependencies come from the binaries (dpkg-shlibdeps).
set(QDLINK_PACKAGE_MAINTAINER "qdlink developers <qdlink@users.noreply.github.com>" CACHE STRING
    "Maintainer field of the Debian package: a name and a mail address")

# What Debian asks of every package beside the program: the copyright file
# and a compressed changelog in the documentation folder.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
string(TIMESTAMP packageDate "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/package/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/package/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qdlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QDLINK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QDLINK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upload ROMs and song banks to a Game Boy running quindrel over MIDI")
# CPack puts the summary first and indents these lines; an empty line becomes " .".
file(READ packaging/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Debian's man pages are compressed; cmake --install leaves them as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/compress_man_pages.cmake)
include(CPack)
