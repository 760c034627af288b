# Local adapters: configuration, files, git, child processes, JSON output.
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
tembro_module(tembro_platform
              DIRS src/infrastructure/config src/infrastructure/filesystem src/infrastructure/git
                   src/infrastructure/process src/infrastructure/output
              DEPS tembro_foundation PkgConfig::TOMLPP nlohmann_json::nlohmann_json fmt::fmt)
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
