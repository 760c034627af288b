# The YAML 1.1 reader, contract vocabularies and operation identity, and contract file loading.
tembro_module(tembro_yaml DIRS src/infrastructure/yaml DEPS tembro_foundation PkgConfig::YAML)
tembro_module(tembro_contract_rules DIRS src/core/rules/contracts DEPS tembro_foundation)
tembro_module(tembro_contracts DIRS src/infrastructure/contracts
              DEPS tembro_yaml tembro_contract_rules tembro_schema tembro_semantic tembro_platform)
tembro_unit_test(yaml DEPS tembro_contracts)

# yaml-dump FILE: the loaded document as one line of typed JSON, for comparing
# the reader with a reference loader.
add_executable(yaml-dump tools/yaml_dump.cc)
target_link_libraries(yaml-dump PRIVATE tembro_contracts)
set_target_properties(yaml-dump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# bench-yaml-reader DIR...: the reader against a bare libyaml event parse of the same files.
add_executable(bench-yaml-reader bench/yaml/yaml_reader_bench.cc)
target_link_libraries(bench-yaml-reader PRIVATE tembro_yaml)
set_target_properties(bench-yaml-reader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

if(TEMBRO_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME differential_yaml
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/differential/yaml/compare.py
                   $<TARGET_FILE:yaml-dump> ${PROJECT_SOURCE_DIR}/tests/differential/yaml)
endif()

if(TEMBRO_FUZZ)
  add_executable(fuzz_yaml tests/fuzz/yaml/fuzz_yaml.cc)
  target_link_libraries(fuzz_yaml PRIVATE tembro_yaml)
  target_link_options(fuzz_yaml PRIVATE -fsanitize=fuzzer)
  if(TEMBRO_TESTS)
    # New inputs go to the build tree; the seeds in the source tree stay as committed.
    set(fuzz_yaml_work "${PROJECT_BINARY_DIR}/fuzz/yaml")
    file(MAKE_DIRECTORY "${fuzz_yaml_work}/corpus")
    add_test(NAME fuzz_yaml
             COMMAND fuzz_yaml -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -max_len=65536
                     -artifact_prefix=${fuzz_yaml_work}/ "${fuzz_yaml_work}/corpus"
                     "${PROJECT_SOURCE_DIR}/tests/fuzz/yaml/seeds")
  endif()
endif()
