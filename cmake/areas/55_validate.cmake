# Diagnostic forms and the result envelope, the validation service, its fuzz
# target and the validation benchmark.
tembro_unit_test(dto DEPS tembro_foundation tembro_platform)

# The floor for any YAML-based validator: read every event of the files, nothing more.
add_executable(bench-yaml-parse bench/validate/yaml_parse.cc)
target_link_libraries(bench-yaml-parse PRIVATE PkgConfig::YAML)
set_target_properties(bench-yaml-parse PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

if(TEMBRO_FUZZ)
  add_executable(fuzz_validate tests/fuzz/validate/fuzz_validate.cc)
  target_include_directories(fuzz_validate PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(fuzz_validate PRIVATE tembro_semantic tembro_schema tembro_contract_rules tembro_yaml
                                              tembro_foundation)
  target_link_options(fuzz_validate PRIVATE -fsanitize=fuzzer)
  if(TEMBRO_TESTS)
    # New inputs go to the build tree; the seed corpus in the source tree stays as committed.
    set(fuzz_validate_work "${PROJECT_BINARY_DIR}/fuzz/validate")
    file(MAKE_DIRECTORY "${fuzz_validate_work}/corpus")
    add_test(NAME fuzz_validate
             COMMAND fuzz_validate -max_total_time=30 -timeout=10 -rss_limit_mb=2048 -max_len=65536
                     -dict=${PROJECT_SOURCE_DIR}/tests/fuzz/validate/contract.dict
                     -artifact_prefix=${fuzz_validate_work}/ "${fuzz_validate_work}/corpus"
                     "${PROJECT_SOURCE_DIR}/tests/fuzz/validate/corpus")
  endif()
endif()
