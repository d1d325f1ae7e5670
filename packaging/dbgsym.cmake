# Run by cpack -G DEB after it made the packages (CPACK_POST_BUILD_SCRIPTS):
# makes the debug-symbol package what Debian's own are. cpack lists the
# .debug files in its md5sums by the paths of its scratch folder and gives
# it no documents; here its md5sums name the files as installed, and its
# document folder is a link to the program package's, which it depends on,
# so that the copyright and the changelog are the ones beside the programs.
foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-root)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND dpkg-deb --raw-extract ${ddeb} ${root} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --field ${ddeb} Package Depends OUTPUT_VARIABLE fields
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "Package: ([^\n]+)" _ "${fields}")
  set(package ${CMAKE_MATCH_1})
  string(REGEX MATCH "Depends: ([^ \n]+)" _ "${fields}")
  set(programs ${CMAKE_MATCH_1})
  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${programs} ${root}/usr/share/doc/${package} SYMBOLIC)
  file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*.debug)
  list(SORT debug_files)
  set(md5sums "")
  foreach(path IN LISTS debug_files)
    file(MD5 ${root}/${path} sum)
    string(APPEND md5sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
  # Debug information is data, not programs to run.
  foreach(path IN LISTS debug_files)
    file(CHMOD ${root}/${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${root} ${ddeb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
