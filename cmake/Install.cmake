# Installation and packaging: the tool with its man page and shell completions
# (its companions' rules are beside their code), and the engine as a library
# with a CMake package (quillmark::process) and a pkg-config file (quillmark).
#
# Two install components, so that the .deb can be split the usual way:
#   Runtime      the programs, their man pages, completions
#   Development  the static engine library, its headers, CMake and pkg-config
# A plain `cmake --install` installs both.
#
# The Debian packages come from the `deb` preset (cmake/packaging/Debian.cmake):
# installed under /usr, the library in the multiarch directory, built with
# dpkg-buildflags' flags, with a copyright file and changelog per package.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUILLMARK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/quillmark
    CACHE STRING "Where the CMake package files of quillmark are installed")
set(QUILLMARK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    CACHE STRING "Where the pkg-config file of quillmark is installed")

# The one place that names the packages' maintainer: the Maintainer field,
# the changelog's signature and the copyright file's contact.
set(QUILLMARK_MAINTAINER "The quillmark developers <quillmark@example.org>"
    CACHE STRING "Maintainer of the Debian packages: Name <address>")

set_target_properties(quillmark_process PROPERTIES EXPORT_NAME process)
# The installed archive must hold machine code that any compiler's linker
# can use: GCC's link-time-optimisation objects hold none that clang can
# read. The rest of an optimised build keeps its link-time optimisation.
set_property(TARGET quillmark_process PROPERTY INTERPROCEDURAL_OPTIMIZATION OFF)
# Lets a parent project that vendors the tree with add_subdirectory() use the
# same target name as a consumer of the installed package.
if(NOT TARGET quillmark::process)
  add_library(quillmark::process ALIAS quillmark_process)
endif()

# The tool installs like its companions (src/companion/CMakeLists.txt):
# the program, man/NAME.1, completions/NAME.bash and completions/_NAME, the
# zsh file in site-functions under any prefix but /usr, where Debian's zsh
# looks in vendor-completions instead.
quillmark_install_companion(quillmark)

install(TARGETS quillmark_process
  EXPORT quillmarkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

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

# --- package descriptions ------------------------------------------------------
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR "The quillmark developers")
set(CPACK_PACKAGE_CONTACT "${QUILLMARK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keep the licence header of a source tree in order")
set(CPACK_PACKAGE_DESCRIPTION
"quillmark walks a source tree and, for every file with one of the given
extensions, checks that it carries the given licence header. It can add the
header to files that have none and replace a different licence header.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

# --- pkg-config ------------------------------------------------------------------
# Under /usr the paths are written out, so that pkg-config drops them as the
# system's own; elsewhere they are found from the file's place, so that a
# prefix given only at install time (cmake --install --prefix) works too.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(QUILLMARK_PC_PREFIX /usr)
else()
  file(RELATIVE_PATH _quillmark_pc_up /${QUILLMARK_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" _quillmark_pc_up "${_quillmark_pc_up}")
  set(QUILLMARK_PC_PREFIX "\${pcfiledir}/${_quillmark_pc_up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/packaging/quillmark.pc.in
               ${PROJECT_BINARY_DIR}/quillmark.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillmark.pc
  DESTINATION ${QUILLMARK_INSTALL_PKGCONFIGDIR} COMPONENT Development)

# --- Debian package ------------------------------------------------------------
# `cmake --workflow --preset deb` makes build/deb/quillmark_<version>_<arch>.deb
# (the programs) and quillmark-dev_<version>_<arch>.deb (the engine library).
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillmark)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLMARK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quillmark)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME quillmark-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"The quillmark engine as a static C++20 library, with its headers, a CMake
package (find_package(quillmark), target quillmark::process) and a
pkg-config file (quillmark).")

# The programs' run-time dependencies come from dpkg-shlibdeps when dpkg-dev is
# there; otherwise a plain dependency on the C and C++ run-time libraries.
find_program(QUILLMARK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILLMARK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libtomlplusplus3")
endif()
# The archive is built against libstdc++ and needs its C++20 headers.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libstdc++-12-dev | libstdc++-dev")

if(QUILLMARK_DEBIAN_BUILD)
  # The copyright file carries the licence of LICENSE, word for word.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _quillmark_license_lines)
  set(QUILLMARK_LICENSE_TEXT "")
  set(QUILLMARK_COPYRIGHT "")
  foreach(line IN LISTS _quillmark_license_lines)
    if(line MATCHES "^Copyright (\\([cC]\\) )?(.*)$")
      set(QUILLMARK_COPYRIGHT "${CMAKE_MATCH_2}")
    elseif(NOT QUILLMARK_COPYRIGHT STREQUAL "")
      if(line STREQUAL "")
        string(APPEND QUILLMARK_LICENSE_TEXT " .\n")
      else()
        string(APPEND QUILLMARK_LICENSE_TEXT " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" QUILLMARK_LICENSE_TEXT "${QUILLMARK_LICENSE_TEXT}")
  string(REGEX REPLACE "\n$" "" QUILLMARK_LICENSE_TEXT "${QUILLMARK_LICENSE_TEXT}")
  if(QUILLMARK_COPYRIGHT STREQUAL "" OR QUILLMARK_LICENSE_TEXT STREQUAL "")
    message(FATAL_ERROR "LICENSE has no copyright line followed by the licence")
  endif()
  set(_quillmark_deb_docs ${PROJECT_BINARY_DIR}/debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/packaging/copyright.in
                 ${_quillmark_deb_docs}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/packaging/changelog.in
                 ${_quillmark_deb_docs}/changelog @ONLY)
  find_program(QUILLMARK_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${_quillmark_deb_docs}/changelog.gz
    COMMAND ${QUILLMARK_GZIP} -9nc ${_quillmark_deb_docs}/changelog
            > ${_quillmark_deb_docs}/changelog.gz
    DEPENDS ${_quillmark_deb_docs}/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(quillmark_deb_changelog ALL
                    DEPENDS ${_quillmark_deb_docs}/changelog.gz)
  foreach(component IN ITEMS Runtime Development)
    string(TOUPPER ${component} _quillmark_upper)
    install(FILES ${_quillmark_deb_docs}/copyright ${_quillmark_deb_docs}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${_quillmark_upper}_PACKAGE_NAME}
      COMPONENT ${component})
  endforeach()
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/packaging/DebianStage.cmake)
  set(CPACK_STRIP_COMMAND ${CMAKE_STRIP})
endif()

include(CPack)
