# Run by CPack in its staging folder before the package is built: every man
# page is compressed with gzip, as Debian's policy asks.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1"
                        "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man1/*.1")
list(REMOVE_DUPLICATES pages)
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
