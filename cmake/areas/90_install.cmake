# What `cmake --install` puts under the prefix, and the Debian package built
# from it (tools/package.sh): the program, its manual page and its shell
# completions, the last two made at build time from the command table.
include(GNUInstallDirs)

# The manual page and completions come from a small program of their own
# rather than from `tembro`, so that building `tembro` can make them: a plain
# `cmake --install` after building only the program then finds everything.
add_executable(tembro-share-files tools/share_files.cc)
target_link_libraries(tembro-share-files PRIVATE tembro_cli)
set_target_properties(tembro-share-files PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

set(tembro_share "${PROJECT_BINARY_DIR}/share")
set(tembro_share_files "${tembro_share}/tembro.1" "${tembro_share}/tembro.bash" "${tembro_share}/_tembro"
                       "${tembro_share}/tembro.fish")
add_custom_command(
  OUTPUT ${tembro_share_files}
  COMMAND tembro-share-files "${tembro_share}"
  DEPENDS tembro-share-files
  VERBATIM)
add_custom_target(tembro_share ALL DEPENDS ${tembro_share_files})
add_dependencies(tembro tembro_share)

install(TARGETS tembro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${tembro_share}/tembro.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${tembro_share}/tembro.bash" DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tembro)
install(FILES "${tembro_share}/_tembro" DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES "${tembro_share}/tembro.fish" DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/shop/" DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/shop
        PATTERN "app" EXCLUDE PATTERN "__pycache__" EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tembro)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "tembro maintainers <maintainers@tembro.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "contract-driven HTTP API workflow")
set(CPACK_PACKAGE_DESCRIPTION
    "Validates YAML contracts of an HTTP API, checks their compatibility with a baseline and generates a FastAPI application from them.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Shared libraries found by dpkg-shlibdeps, plus git for baselines.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git")
# The generated application runs on these; black formats the generated sources.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-fastapi, python3-uvicorn, black")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pre-commit")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package of this build, installed and used in a clean Debian 12 root.
# Beside it, a check of the build graph: building the `tembro` target alone
# makes every file that `cmake --install` copies out of the build directory.
if(TEMBRO_TESTS)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    add_test(NAME install_files_built_with_program
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/package/install_files_test.py"
                     "${PROJECT_BINARY_DIR}" "${CMAKE_MAKE_PROGRAM}")
  endif()
  add_test(NAME package_in_clean_root
           COMMAND bash -c "set -e; rm -rf package-test; cpack -G DEB -B package-test >/dev/null; bash \"$0\" package-test/tembro_*.deb"
                   "${PROJECT_SOURCE_DIR}/tests/package/package_test.sh"
           WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
endif()
