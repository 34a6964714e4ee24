# Run by cpack between the staged install and the making of the .deb files
# (CPACK_PRE_BUILD_SCRIPTS): does to the staged tree of every package what
# debhelper does to a Debian package, so that lintian finds it in order.
#
# - man pages compressed with gzip -9n (dh_compress);
# - executables stripped of .comment and .note (dh_strip);
# - static libraries stripped of debug information, .comment, .note and
#   link-time-optimisation sections, so that any compiler can link them
#   (dh_strip).
#
# Every package's staged tree is a directory of CPACK_TEMPORARY_DIRECTORY
# named after its component; only files under those trees are touched.

find_program(_quillmark_gzip gzip REQUIRED)
if(NOT CPACK_STRIP_COMMAND)
  message(FATAL_ERROR "no strip command for the Debian packages")
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(stage "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${stage}")
    continue()
  endif()

  file(GLOB pages LIST_DIRECTORIES false "${stage}/share/man/man*/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$" AND NOT IS_SYMLINK "${page}")
      execute_process(COMMAND ${_quillmark_gzip} -9nf "${page}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()

  file(GLOB programs LIST_DIRECTORIES false "${stage}/bin/*")
  foreach(program IN LISTS programs)
    file(READ "${program}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK "${program}")
      execute_process(
        COMMAND ${CPACK_STRIP_COMMAND} --remove-section=.comment
                --remove-section=.note "${program}"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()

  file(GLOB_RECURSE archives LIST_DIRECTORIES false "${stage}/lib/*.a")
  foreach(archive IN LISTS archives)
    execute_process(
      COMMAND ${CPACK_STRIP_COMMAND} --strip-debug --remove-section=.comment
              --remove-section=.note --enable-deterministic-archives
              -R .gnu.lto_* -R .gnu.debuglto_* -N __gnu_lto_slim -N __gnu_lto_v1
              "${archive}"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
