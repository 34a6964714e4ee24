# The build of the Debian packages (preset `deb`), read right after project():
#
#   cmake --workflow --preset deb     # configure, build, cpack
#
# It compiles and links with the flags that dpkg-buildflags gives for a
# package build, hardening included, and marks the build so that the install
# rules add what a Debian package carries (copyright, changelog) and the
# staged files are treated the way debhelper treats them (man pages
# compressed, binaries and archives stripped of what Debian strips).
#
# DEB_BUILD_MAINT_OPTIONS, DEB_CXXFLAGS_APPEND and the like are honoured as
# dpkg-buildflags honours them; without DEB_BUILD_MAINT_OPTIONS every
# hardening feature is on (bindnow included, which is off by default).

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package build installs under /usr "
                      "(CMAKE_INSTALL_PREFIX is ${CMAKE_INSTALL_PREFIX})")
endif()

find_program(QUILLMARK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

set(_quillmark_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
if(_quillmark_maint_options STREQUAL "")
  set(_quillmark_maint_options "hardening=+all")
endif()

# _quillmark_buildflags(VAR FLAG): VAR gets `dpkg-buildflags --get FLAG`. It
# runs in the source tree, whose path it maps to "." in the debug information.
function(_quillmark_buildflags var flag)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
            "DEB_BUILD_MAINT_OPTIONS=${_quillmark_maint_options}"
            ${QUILLMARK_DPKG_BUILDFLAGS} --get ${flag}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

_quillmark_buildflags(_quillmark_cppflags CPPFLAGS)
_quillmark_buildflags(_quillmark_cxxflags CXXFLAGS)
_quillmark_buildflags(_quillmark_ldflags LDFLAGS)

# CMake has no CPPFLAGS of its own: the preprocessor flags (_FORTIFY_SOURCE)
# go with the compiler flags, as debhelper passes them.
string(APPEND CMAKE_CXX_FLAGS " ${_quillmark_cppflags} ${_quillmark_cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_quillmark_ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_quillmark_ldflags}")
message(STATUS "Debian package build: CXXFLAGS ${CMAKE_CXX_FLAGS}")
message(STATUS "Debian package build: LDFLAGS ${_quillmark_ldflags}")

set(QUILLMARK_DEBIAN_BUILD ON)
