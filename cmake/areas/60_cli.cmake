# The executable: entry point, command table and one file per command.
# Commands register themselves from static objects, so their files are
# compiled as an OBJECT library: every object is linked, none is dropped.
file(GLOB tembro_cli_sources CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/src/cli/*.cc"
     "${PROJECT_SOURCE_DIR}/src/commands/*.cc"
     "${PROJECT_SOURCE_DIR}/src/commands/common/*.cc")
list(FILTER tembro_cli_sources EXCLUDE REGEX "(_test\\.cc|/src/cli/main\\.cc)$")
add_library(tembro_cli OBJECT ${tembro_cli_sources})
target_include_directories(tembro_cli PUBLIC "${PROJECT_SOURCE_DIR}/src")
# The commit the binary is built from, looked up on every build.
add_custom_target(tembro_commit_id
                  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                          -DOUTPUT=${PROJECT_BINARY_DIR}/generated/tembro_commit.h
                          -P ${PROJECT_SOURCE_DIR}/cmake/commit_id.cmake
                  BYPRODUCTS ${PROJECT_BINARY_DIR}/generated/tembro_commit.h)
add_dependencies(tembro_cli tembro_commit_id)
target_include_directories(tembro_cli PRIVATE "${PROJECT_BINARY_DIR}/generated")
target_link_libraries(tembro_cli PUBLIC tembro_services tembro_http tembro_baseline_sources tembro_contracts tembro_editor_schema tembro_templates tembro_platform tembro_foundation fmt::fmt PkgConfig::ICU)
set_source_files_properties("${PROJECT_SOURCE_DIR}/src/cli/app_version.cc"
                            PROPERTIES COMPILE_DEFINITIONS "TEMBRO_VERSION=\"${TEMBRO_VERSION}\"")

add_executable(tembro "${PROJECT_SOURCE_DIR}/src/cli/main.cc")
target_link_libraries(tembro PRIVATE tembro_cli)
# A run builds and drops millions of small value nodes; mimalloc serves them
# about a fifth faster than the C library's allocator. Sanitizer builds keep
# their own allocator.
if(NOT TEMBRO_SANITIZE)
  find_package(mimalloc REQUIRED)
  target_link_libraries(tembro PRIVATE mimalloc)
  target_compile_definitions(tembro PRIVATE TEMBRO_MIMALLOC=1)
endif()
set_target_properties(tembro PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# tests/cli/*.cc: one GoogleTest executable that runs the built binary
# (tests/cli/cli_runner.h) and tests the command-line pieces directly.
if(TEMBRO_TESTS)
  file(GLOB_RECURSE cli_test_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/cli/*.cc")
  if(cli_test_sources)
    add_executable(cli_tests ${cli_test_sources})
    target_link_libraries(cli_tests PRIVATE tembro_cli GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(cli_tests PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(cli_tests PRIVATE TEMBRO_BINARY="$<TARGET_FILE:tembro>"
                                                 TEMBRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 TEMBRO_EXPECTED_VERSION="${TEMBRO_VERSION}")
    add_dependencies(cli_tests tembro)
    add_test(NAME cli_tests COMMAND cli_tests)
  endif()
endif()
