# Local adapters: configuration, files, git, child processes, JSON output.
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
tembro_module(tembro_platform
              DIRS src/infrastructure/config src/infrastructure/filesystem src/infrastructure/git
                   src/infrastructure/process src/infrastructure/output src/infrastructure/formatting
              DEPS tembro_yaml tembro_compatibility tembro_foundation PkgConfig::TOMLPP nlohmann_json::nlohmann_json fmt::fmt)
tembro_unit_test(platform DEPS tembro_platform)

if(TEMBRO_TESTS)
  # Python's str and json serve as the oracle for the text and JSON helpers.
  add_executable(platform-probe tests/differential/platform/platform_probe.cc)
  target_link_libraries(platform-probe PRIVATE tembro_platform)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME differential_platform
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/differential/platform/platform_oracle.py
                   $<TARGET_FILE:platform-probe>)
endif()

if(TEMBRO_FUZZ)
  add_executable(fuzz_json_text tests/fuzz/platform/fuzz_json_text.cc)
  target_link_libraries(fuzz_json_text PRIVATE tembro_platform)
  target_link_options(fuzz_json_text PRIVATE -fsanitize=fuzzer)
  if(TEMBRO_TESTS)
    # New inputs go to the build tree; the seed corpus in the source tree stays as committed.
    set(fuzz_json_text_work "${PROJECT_BINARY_DIR}/fuzz/platform")
    file(MAKE_DIRECTORY "${fuzz_json_text_work}/corpus")
    add_test(NAME fuzz_json_text
             COMMAND fuzz_json_text -max_total_time=15 -timeout=10 -rss_limit_mb=2048 -max_len=16384
                     -artifact_prefix=${fuzz_json_text_work}/ "${fuzz_json_text_work}/corpus"
                     "${PROJECT_SOURCE_DIR}/tests/fuzz/platform/corpus")
  endif()
endif()
