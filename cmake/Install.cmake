# Installation and packaging: the binary, its man page and shell completions,
# the pre-commit wrapper, and the engine as a CMake package (quillmark::process).
#
# Two install components, so that the .deb can be split the usual way:
#   Runtime      bin/quillmark, bin/quillmark-pre-commit, man page, completions
#   Development  the static engine library, its headers and the CMake package
# A plain `cmake --install` installs both.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUILLMARK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/quillmark
    CACHE STRING "Where the CMake package files of quillmark are installed")

set_target_properties(quillmark_process PROPERTIES EXPORT_NAME process)
# Lets a parent project that vendors the tree with add_subdirectory() use the
# same target name as a consumer of the installed package.
if(NOT TARGET quillmark::process)
  add_library(quillmark::process ALIAS quillmark_process)
endif()

# quillmark_warnings only carries this build's warning flags into the engine's
# own compilation. For a static library CMake records even a private link as
# $<LINK_ONLY:...> in the link interface, and install(EXPORT) refuses a target
# outside the export set. It holds no link flags, so dropping it from the link
# interface changes no link line, and the installed package does not drag our
# -Werror into other people's builds.
get_target_property(_quillmark_link_iface quillmark_process INTERFACE_LINK_LIBRARIES)
if(_quillmark_link_iface)
  list(FILTER _quillmark_link_iface EXCLUDE REGEX "quillmark_warnings")
  set_property(TARGET quillmark_process PROPERTY INTERFACE_LINK_LIBRARIES
               ${_quillmark_link_iface})
endif()

install(TARGETS quillmark
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

install(FILES ${PROJECT_SOURCE_DIR}/man/quillmark.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)

install(FILES ${PROJECT_SOURCE_DIR}/completions/quillmark.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME quillmark COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_quillmark
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions
  COMPONENT Runtime)

install(TARGETS quillmark_process
  EXPORT quillmarkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Only the public surface is installed; the engine's internal headers stay
# in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/quillmark
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
  FILES_MATCHING PATTERN "*.h")

install(EXPORT quillmarkTargets
  NAMESPACE quillmark::
  DESTINATION ${QUILLMARK_INSTALL_CMAKEDIR}
  COMPONENT Development)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/quillmarkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quillmarkConfig.cmake
  INSTALL_DESTINATION ${QUILLMARK_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/quillmarkConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/quillmarkConfig.cmake
  ${PROJECT_BINARY_DIR}/quillmarkConfigVersion.cmake
  DESTINATION ${QUILLMARK_INSTALL_CMAKEDIR}
  COMPONENT Development)

# --- Debian package ------------------------------------------------------------
# `cpack -G DEB` in the build directory makes quillmark_<version>_<arch>.deb
# (the tool) and quillmark-dev_<version>_<arch>.deb (the engine library).
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR "The quillmark developers")
set(CPACK_PACKAGE_CONTACT "quillmark developers <quillmark@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keep the licence header of a source tree in order")
set(CPACK_PACKAGE_DESCRIPTION
"quillmark walks a source tree and, for every file with one of the given
extensions, checks that it carries the given licence header. It can add the
header to files that have none and replace a different licence header.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillmark)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quillmark)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quillmark-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"The quillmark engine as a static C++20 library, with its headers and a CMake
package: find_package(quillmark) and link to quillmark::process.")

# The binary's run-time dependencies come from dpkg-shlibdeps when dpkg-dev is
# there; otherwise a plain dependency on the C and C++ run-time libraries.
find_program(QUILLMARK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILLMARK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# The static library needs a C++20 compiler and standard library to be used.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-dev | libc++-dev")

include(CPack)
